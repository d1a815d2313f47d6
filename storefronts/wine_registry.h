#pragma once
// A reader of the registry files of a Wine prefix ("system.reg", "user.reg"): text with one
// section per key ("[Software\\Vendor\\App] <time>") followed by its values ("name"="text",
// "name"=str(2):"text", @=... for the default value, dword:, hex: and others). Key paths and
// value names ignore ASCII case, as Windows' registry does.
#include <map>
#include <string>
#include <vector>

namespace qn::storefronts {

class WineRegistry {
public:
    // Never fails: lines it cannot read are skipped.
    static WineRegistry parse(const std::string& text);
    // An empty registry when the file is missing, unreadable or too large.
    static WineRegistry load(const std::string& path);

    // A string value (plain or expandable; references such as %SystemRoot% are left as written),
    // "" for a missing key or value, another type or a text too long for a registry read.
    std::string value(const std::string& keyPath, const std::string& name) const;
    // Several values of one key, in the order of the names, each as value() reads it: the key is
    // looked up once (a scan reads four values of each of thousands of keys).
    std::vector<std::string> values(const std::string& keyPath, const std::vector<std::string>& names) const;
    // The names of the key's direct sub-keys as written, in the order Windows enumerates them
    // (ignoring case). Keys the file only names as part of a longer path count too.
    std::vector<std::string> subKeys(const std::string& keyPath) const;
    bool empty() const { return keys_.empty(); }

private:
    struct Key {
        std::string path;                           // as written
        std::map<std::string, std::string> values;  // by name with ASCII case folded
    };
    static std::string textValue(const Key& key, const std::string& name);
    std::map<std::string, Key> keys_;  // by path with ASCII case folded
};

}  // namespace qn::storefronts
