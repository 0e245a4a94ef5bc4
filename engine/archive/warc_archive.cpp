/*
 * Writes a run's exchanges into a gzip-compressed WARC file and, when asked, a sorted CDXJ index
 * beside it. Open makes the file and puts the warcinfo record first; Write then adds a request
 * record and, when an answer came, its response record; Finish writes the index and closes the
 * archive. The records go through WriteRecord, which makes one gzip member of each. The first
 * error stays in error_, which Write and Finish look at under the mutex, so that no further
 * exchange is appended behind a record that failed.
 */
#include "engine/archive/warc_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "base/regular_file.h"
#include "base/text_util.h"
#include "base/write_all.h"
#include "engine/archive/cdxj_index.h"
#include "engine/archive/warc_fields.h"

namespace {

constexpr std::string_view kArchiveSuffix = ".warc.gz";
// Two CR LF close a record after its block. They are not part of the block, so Content-Length does
// not count them.
constexpr std::string_view kRecordEnd = "\r\n\r\n";

std::string Field(std::string_view name, std::string_view value) {
  return std::string(name) + ": " + std::string(value) + "\r\n";
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An argument of the command line as the warcinfo record lists it: in double quotes, with '"'
// and '\' escaped and control bytes as %XX, so that the field stays on its line.
std::string QuotedArgument(std::string_view argument) {
  std::string quoted = "\"";
  for (const char c : argument) {
    // The backslash goes in first and the character itself follows at the end of the loop body, so
    // a"b becomes "a\"b". A control byte skips that last step, because its escape already stands
    // for it.
    if (c == '"' || c == '\\')
      quoted += '\\';
    else if (IsControlByte(c)) {
      AppendPercentEscape(quoted, c);
      continue;
    }
    quoted += c;
  }
  return quoted + "\"";
}

// The warc-fields of the warcinfo record: who wrote the archive, to what format, asked how.
std::string InfoFields(const ArchiveSettings& settings) {
  // The program's name is what stands before the slash: "name/1.2" gives "name". Without a slash,
  // find answers npos and substr takes the whole text.
  std::string program = settings.software.substr(0, settings.software.find('/'));
  if (program.empty()) program = "quorrel";
  std::string arguments;
  for (const std::string& argument : settings.arguments) {
    if (!arguments.empty()) arguments += ' ';
    arguments += QuotedArgument(argument);
  }
  const std::string software = settings.software.empty() ? program : settings.software;
  return Field("software", software) + Field("format", "WARC File Format 1.1") +
         Field("conformsTo",
               "http://iipc.github.io/warc-specifications/specifications/warc-format/warc-1.1/") +
         Field(program + "-arguments", arguments);
}

}  // namespace

// "run.warc.gz" gives "run.cdxj"; a name with another ending keeps it, so "run.gz" gives
// "run.gz.cdxj".
std::string WarcArchive::IndexPathOf(const std::string& archivePath) {
  if (archivePath.ends_with(kArchiveSuffix))
    return archivePath.substr(0, archivePath.size() - kArchiveSuffix.size()) + ".cdxj";
  return archivePath + ".cdxj";
}

std::unique_ptr<WarcArchive> WarcArchive::Open(const ArchiveSettings& settings, int& error) {
  // Without waiting, so that a FIFO under the name cannot hold the run; kept only as a regular
  // file, since the index counts offsets into it.
  errno = 0;
  const int fd = KeepIfRegularFile(::open(
      settings.warcFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644));
  if (fd < 0) {
    // An errno still at 0 means that no call gave a reason; EINVAL then stands in, so that a null
    // result does not come with an error of 0.
    error = errno != 0 ? errno : EINVAL;
    return nullptr;
  }
  // From here on the archive owns the descriptor, and its destructor closes it when WriteInfo
  // fails. The constructor is private, which std::make_unique could not reach.
  std::unique_ptr<WarcArchive> archive(new WarcArchive(settings, fd));
  if (!archive->WriteInfo()) {
    error = archive->error_;
    return nullptr;
  }
  return archive;
}

WarcArchive::WarcArchive(const ArchiveSettings& settings, int fd)
    : settings_(settings),
      path_(settings.warcFile),
      filename_(BaseName(settings.warcFile)),
      infoId_(NewRecordId()),
      fd_(fd),
      members_(fd) {}

WarcArchive::~WarcArchive() {
  // Finish leaves -1 behind, so this closes only an archive that was dropped without it.
  if (fd_ >= 0) ::close(fd_);
}

bool WarcArchive::Failed(int error) {
  // Only the first error is kept. An error of 0 is stored as EIO, since 0 in error_ means that the
  // archive is still whole. The constant false lets callers return the call itself.
  if (error_ == 0) error_ = error != 0 ? error : EIO;
  return false;
}

template <typename Block>
bool WarcArchive::WriteRecord(const std::string& fields, long long blockSize, Block&& block) {
  // The length is written ahead of the block, so blockSize must be exactly the number of bytes
  // that `block` adds; a reader finds the record's end by it. The last CR LF is the empty line
  // between header and block.
  const std::string head =
      "WARC/1.1\r\n" + fields + Field("Content-Length", std::to_string(blockSize)) + "\r\n";
  // The chain stops at the first step that fails, so the member is ended only when header, block
  // and closing lines are all in.
  if (!members_.Add(head) || !block() || !members_.Add(kRecordEnd) || !members_.End())
    return Failed(members_.error());
  return true;
}

bool WarcArchive::WriteInfo() {
  const std::string info = InfoFields(settings_);
  Sha1Digest digest;
  digest.Add(info);
  const std::string fields = Field("WARC-Type", "warcinfo") + Field("WARC-Record-ID", infoId_) +
                             Field("WARC-Date", WarcDate(WireTime())) +
                             Field("WARC-Filename", filename_) +
                             Field("Content-Type", "application/warc-fields") +
                             Field("WARC-Block-Digest", digest.Labelled());
  return WriteRecord(fields, static_cast<long long>(info.size()),
                     [&] { return members_.Add(info); });
}

bool WarcArchive::WriteRequest(ExchangeRecorder& exchange, const std::string& id,
                               const std::string& responseId) {
  const std::string& request = exchange.request();
  Sha1Digest digest;
  digest.Add(request);
  std::string fields = Field("WARC-Type", "request") + Field("WARC-Record-ID", id) +
                       Field("WARC-Date", WarcDate(exchange.date())) +
                       Field("WARC-Target-URI", WarcUri(exchange.url()));
  // Names the response record that comes next, under an ID that Write made beforehand. Without an
  // answer the ID is empty and the field is left out.
  if (!responseId.empty()) fields += Field("WARC-Concurrent-To", responseId);
  if (!exchange.peer().empty()) fields += Field("WARC-IP-Address", exchange.peer());
  fields += Field("WARC-Warcinfo-ID", infoId_) +
            Field("Content-Type", "application/http;msgtype=request") +
            Field("WARC-Block-Digest", digest.Labelled());
  return WriteRecord(fields, static_cast<long long>(request.size()),
                     [&] { return members_.Add(request); });
}

bool WarcArchive::WriteResponse(ExchangeRecorder& exchange, const std::string& id,
                                const std::string& requestId) {
  RecordSpool& block = exchange.responseBlock();
  // A spool that lost bytes still counts them in size(), so Content-Length would promise more than
  // the block could deliver. The record is refused before its first byte is written.
  if (block.error() != 0) return Failed(block.error());
  std::string fields = Field("WARC-Type", "response") + Field("WARC-Record-ID", id) +
                       Field("WARC-Date", WarcDate(exchange.date())) +
                       Field("WARC-Target-URI", WarcUri(exchange.url())) +
                       Field("WARC-Concurrent-To", requestId);
  if (!exchange.peer().empty()) fields += Field("WARC-IP-Address", exchange.peer());
  fields += Field("WARC-Warcinfo-ID", infoId_);
  // A block that holds no whole HTTP header is no message a reader could take for one.
  fields += Field("Content-Type", exchange.HeaderCame() ? "application/http;msgtype=response"
                                                        : "application/octet-stream");
  fields += Field("WARC-Block-Digest", exchange.BlockDigest());
  const std::optional<std::string> payload = exchange.PayloadDigest();
  if (payload) fields += Field("WARC-Payload-Digest", *payload);
  if (exchange.truncation() != Truncation::None)
    fields += Field("WARC-Truncated", TruncationText(exchange.truncation()));
  // The index needs the place and the compressed length of this member, so the offset is read
  // before the record and again after it: 1000 before and 1450 after make an entry of 450 bytes at
  // 1000.
  const long long offset = members_.offset();
  const bool written = WriteRecord(fields, block.size(), [&] {
    return block.ForEachPiece([&](const char* data, std::size_t size) {
      return members_.Add(std::string_view(data, size));
    });
  });
  if (!written) return Failed(block.error() != 0 ? block.error() : members_.error());
  // Without a payload digest the response gets no index line, since the entry has to carry one.
  // index_ grows under the lock that Write holds.
  if (settings_.cdx && payload) {
    const CdxjEntry entry{
        WarcUri(exchange.url()),    exchange.date(), exchange.mime(), exchange.status(), *payload,
        members_.offset() - offset, offset,          filename_};
    index_.push_back(CdxjLine(entry));
  }
  return true;
}

bool WarcArchive::Write(ExchangeRecorder& exchange, int& error) {
  std::lock_guard lock(mutex_);
  if (error_ == 0) {
    // Both IDs are made before either record is written, because each record names the other. An
    // empty responseId stands for an exchange without an answer.
    const std::string requestId = NewRecordId();
    const std::string responseId = exchange.ResponseCame() ? NewRecordId() : std::string();
    if (WriteRequest(exchange, requestId, responseId) &&
        (responseId.empty() || WriteResponse(exchange, responseId, requestId)))
      return true;
  }
  // Reached by a failure just now and by any call after an earlier one, which writes nothing and
  // gives the same stored errno.
  error = error_;
  return false;
}

bool WarcArchive::WriteIndex(int fd) {
  SortCdxjLines(index_);
  // Written a block at a time: the lines are in memory once, the file's text never whole.
  constexpr std::size_t kBlockBytes = 65536;
  std::string block;
  for (const std::string& line : index_) {
    block += line;
    block += '\n';
    // The exchange hands the full block to WriteAll and leaves an empty one for the lines that
    // follow. A block may pass 64 KiB by part of its last line, as lines are not split.
    if (block.size() >= kBlockBytes && !WriteAll(fd, std::exchange(block, std::string())))
      return false;
  }
  index_.clear();
  return WriteAll(fd, block);
}

bool WarcArchive::Finish(int& error) {
  std::lock_guard lock(mutex_);
  // An archive that already failed gets no index, but its descriptor is still closed below. This
  // must be the last call on the archive: it gives up the descriptor and empties index_.
  if (error_ == 0 && settings_.cdx) {
    const std::string indexPath = IndexPathOf(path_);
    // Cleared so that the error taken below cannot be one left over from an earlier call.
    errno = 0;
    const int index = KeepIfRegularFile(
        ::open(indexPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644));
    const bool written = index >= 0 && WriteIndex(index);
    if (!written) Failed(errno != 0 ? errno : EINVAL);
    // A close can be the first to report that written data did not reach the file, so its result
    // counts as a write error.
    if (index >= 0 && ::close(index) != 0) Failed(errno);
  }
  if (fd_ >= 0 && ::close(fd_) != 0) Failed(errno);
  // Set even when the close failed, because the descriptor must not be closed a second time by the
  // destructor: its number may belong to another file by then.
  fd_ = -1;
  error = error_;
  return error_ == 0;
}
