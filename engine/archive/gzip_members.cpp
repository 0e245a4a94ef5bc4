#include "engine/archive/gzip_members.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <cerrno>

#include "base/write_all.h"

namespace {

constexpr std::size_t kOutBlockBytes = 65536;
// deflate's window bits, with 16 added for a gzip wrapper in place of zlib's.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 8;

}  // namespace

struct GzipMembers::Stream {
  z_stream z{};
  bool ready = false;
  unsigned char out[kOutBlockBytes];
};

GzipMembers::GzipMembers(int fd) : stream_(std::make_unique<Stream>()), fd_(fd) {
  // deflateInit2 is a macro with casts of its own; its function is called the way it calls it.
  stream_->ready =
      deflateInit2_(&stream_->z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                    Z_DEFAULT_STRATEGY, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) == Z_OK;
  if (!stream_->ready) error_ = EIO;
}

GzipMembers::~GzipMembers() {
  if (stream_->ready) deflateEnd(&stream_->z);
}

bool GzipMembers::Deflate(int flush) {
  z_stream& z = stream_->z;
  for (;;) {
    z.next_out = stream_->out;
    z.avail_out = kOutBlockBytes;
    const int result = deflate(&z, flush);
    if (result == Z_STREAM_ERROR) {
      error_ = EIO;
      return false;
    }
    const std::size_t made = kOutBlockBytes - z.avail_out;
    if (made > 0) {
      if (!WriteAll(fd_, std::string_view(reinterpret_cast<const char*>(stream_->out), made))) {
        error_ = errno != 0 ? errno : EIO;
        return false;
      }
      offset_ += static_cast<long long>(made);
    }
    if (flush == Z_FINISH ? result == Z_STREAM_END : z.avail_in == 0 && z.avail_out != 0)
      return true;
  }
}

bool GzipMembers::Add(std::string_view bytes) {
  if (error_ != 0) return false;
  z_stream& z = stream_->z;
  // A view may be longer than deflate's unsigned count: it is given in parts.
  while (!bytes.empty()) {
    const std::size_t part = std::min<std::size_t>(bytes.size(), 1u << 30);
    z.next_in = reinterpret_cast<const Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(part);
    if (!Deflate(Z_NO_FLUSH)) return false;
    bytes.remove_prefix(part);
  }
  return true;
}

bool GzipMembers::End() {
  if (error_ != 0) return false;
  stream_->z.next_in = nullptr;
  stream_->z.avail_in = 0;
  if (!Deflate(Z_FINISH)) return false;
  if (deflateReset(&stream_->z) != Z_OK) {
    error_ = EIO;
    return false;
  }
  return true;
}
