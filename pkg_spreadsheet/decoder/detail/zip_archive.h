#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct zip;

namespace duvo::detail {

/// A ZIP archive opened over bytes held in memory (libzip). Members are found by their name,
/// exactly or else without regard to ASCII case (as the package format compares part names);
/// a backslash in a stored name is read as a forward slash.
///
/// A copy is another view of the same opened archive, with limits of its own: a workbook's
/// directory is read once (opening costs a call of mktime per entry) and its sheets read from
/// views on any thread; the views take turns in libzip, which is not thread-safe.
/// The archive as libzip opened it, shared by its views and their streams.
struct Opened;

class ZipArchive {
 public:
  /// Reads the central directory. Throws DecodeError with libzip's text for non-ZIP input.
  explicit ZipArchive(std::string bytes);
  /// The same over bytes shared with others (a workbook read once, its sheets read by many).
  explicit ZipArchive(std::shared_ptr<const std::string> bytes);
  ~ZipArchive();
  ZipArchive(const ZipArchive&);
  ZipArchive& operator=(const ZipArchive&);
  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;

  /// How far one member may inflate (the limits' partBytes; 1 GiB unless set), and what each
  /// stream calls before it hands out more (a check that throws to end the reading).
  void limitTo(std::uint64_t partBytes, std::function<void()> check);

  /// What a reading worked out from this opened archive (an xlsx's styles, shared strings and
  /// sheets), kept for the readings from its other views; nothing until one keeps it.
  std::shared_ptr<const void> kept() const;
  void keep(std::shared_ptr<const void> worked) const;
  /// Marks the opened archive as one that many readings share (a Workbook's): a reading may
  /// then keep what costs it most to work out again (an ods's inflated content), not only
  /// what is small.
  void shareAmongReadings() const;
  bool sharedAmongReadings() const;

  bool has(const std::string& name) const;
  /// The members' names, in the archive's order (a backslash read as a slash).
  std::vector<std::string> names() const;
  /// Inflated content of a member, or nothing when there is no such member. Throws
  /// DecodeError naming the member when it is damaged or inflates beyond the size bound.
  std::optional<std::string> read(const std::string& name) const;

  /// A member inflated piece by piece, for parts too large to hold whole.
  class Stream {
   public:
    ~Stream();
    Stream(Stream&&) noexcept;
    Stream& operator=(Stream&&) = delete;
    /// Up to `capacity` more bytes; 0 at the end. Throws DecodeError naming the member when
    /// the data is damaged or the member inflates beyond the size bound.
    std::size_t read(char* buffer, std::size_t capacity);
    const std::string& name() const { return _name; }
    /// Inflated size that the archive declares for the member (0 when it declares none).
    std::uint64_t declaredSize() const { return _declaredSize; }

    /// From now on a second thread inflates ahead of `read`, a few chunks at most, so that
    /// inflating and parsing overlap. `read` hands out the same bytes and throws the same
    /// errors at the same point; the thread ends when the stream does.
    void inflateAhead();

   private:
    friend class ZipArchive;
    struct Ahead;
    Stream(std::shared_ptr<Opened> opened, std::string name, void* file, std::uint64_t declaredSize,
           std::uint64_t limit, std::uint64_t bound, const std::function<void()>* check);
    static std::size_t _inflate(Opened& opened, void* file, const std::string& name, std::uint64_t limit,
                                std::uint64_t bound, std::uint64_t& total, char* buffer, std::size_t capacity);
    std::shared_ptr<Opened> _opened;
    std::string _name;
    void* _file;
    std::uint64_t _total = 0;
    std::uint64_t _declaredSize = 0;
    std::uint64_t _limit = 0;  ///< the most any member may inflate to
    std::uint64_t _bound = 0;  ///< the most this one may inflate to, by its compressed size
    const std::function<void()>* _check = nullptr;  ///< the archive's, called before each read
    std::unique_ptr<Ahead> _ahead;
    std::shared_ptr<const std::string> _kept;  ///< bytes read instead of a member (openKept)
    struct Raw;
    std::unique_ptr<Raw> _raw;  ///< inflated here, not by libzip (openFrom)
    static std::size_t _inflateRaw(Raw& raw, const std::string& name, std::uint64_t limit, std::uint64_t bound,
                                   std::uint64_t& total, char* buffer, std::size_t capacity);
  };
  /// Opens a member for reading piece by piece, or nothing when there is no such member.
  std::optional<Stream> open(const std::string& name) const;
  /// A stream of `bytes` from `from` on, as if a member `name` of this archive (a member's
  /// content kept inflated), under this archive's check.
  Stream openKept(const std::string& name, std::shared_ptr<const std::string> bytes, std::size_t from) const;
  /// A member read from many places: its inflated bytes from `from` on, inflated from the
  /// nearest point before it that a reading of this opened archive noted (a reading from the
  /// start notes one every few MiB, with the 32 KiB before it that inflating on needs). Nothing
  /// when there is no such member or it is not one this can place and inflate itself (stored
  /// or deflated, unencrypted).
  std::optional<Stream> openFrom(const std::string& name, std::uint64_t from) const;
  /// How many inflated bytes lie at least between two points that openFrom notes (4 MiB;
  /// tests set less).
  static void setSeekSpan(std::uint64_t bytes);

  /// Inflates every member and throws DecodeError naming the first damaged one (a CRC or
  /// inflate error); returns when all are whole. Used after another failure, so that damage
  /// is reported before what it may have caused.
  void throwIfDamaged() const;

 private:
  std::shared_ptr<Opened> _opened;
  std::uint64_t _partBytes;
  std::function<void()> _check;
  const std::uint64_t* _find(const std::string& name) const;
};

}  // namespace duvo::detail
