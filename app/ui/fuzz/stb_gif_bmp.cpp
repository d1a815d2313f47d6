// stb_image's GIF and BMP readers compiled into the random-input run, so the sanitizers see inside
// them too (the program itself uses the packaged library).
// Its code is not ours to change: its warnings are left out.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#include <stb_image.h>
