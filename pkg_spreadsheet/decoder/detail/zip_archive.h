#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

struct zip;

namespace duvo::detail {

/// A ZIP archive opened over bytes held in memory (libzip). Members are found by their exact
/// name; a backslash in a stored name is read as a forward slash. Move-only.
class ZipArchive {
 public:
  /// Reads the central directory. Throws DecodeError with libzip's text for non-ZIP input.
  explicit ZipArchive(std::string bytes);
  ~ZipArchive();
  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;

  bool has(const std::string& name) const;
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

   private:
    friend class ZipArchive;
    Stream(std::string name, void* file) : _name(std::move(name)), _file(file) {}
    std::string _name;
    void* _file;
    std::uint64_t _total = 0;
  };
  /// Opens a member for reading piece by piece, or nothing when there is no such member.
  std::optional<Stream> open(const std::string& name) const;

 private:
  std::unique_ptr<std::string> _bytes;
  zip* _zip = nullptr;
  std::unordered_map<std::string, std::uint64_t> _index;
};

}  // namespace duvo::detail
