/*
 * Reads the two TCP streams one message at a time: a fixed-size head, a check of its length, then
 * the rest into the caller's buffer.
 */
#include "streaming/guest/tcp_framing.h"

#include "streaming/net/video_messages.h"

namespace qn::guest {

VideoStreamItem readVideoStreamMessage(const ByteReader& read, std::vector<uint8_t>& message) {
    message.resize(net::kVideoHeaderSize);
    if (!read(message.data(), message.size())) return VideoStreamItem::Ended;
    const auto header = net::readVideoHeader(message.data(), message.size());
    // The marker has length 0, so it is tested before the next line, which would call it Bad.
    if (header && header->endOfStream()) return VideoStreamItem::EndOfStream;
    if (!header || header->length == 0 || header->length > kMaxTcpVideoBytes) return VideoStreamItem::Bad;
    // Growing the vector keeps the header bytes already read.
    message.resize(net::kVideoHeaderSize + header->length);
    if (!read(message.data() + net::kVideoHeaderSize, header->length)) return VideoStreamItem::Ended;
    return VideoStreamItem::Message;
}

bool readAudioStreamRecord(const ByteReader& read, std::vector<uint8_t>& packet) {
    uint8_t length[4];
    if (!read(length, sizeof length)) return false;
    const uint32_t n = net::getU32(length);
    if (n < 11 || n > 512000) return false;
    packet.resize(n);
    return read(packet.data(), n);
}

}  // namespace qn::guest
