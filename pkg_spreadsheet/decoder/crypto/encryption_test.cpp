#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "pkg_core/testing/scratch_folder.h"
#include "pkg_spreadsheet/base/decode_error.h"
#include "pkg_spreadsheet/decoder/crypto/compound_file.h"
#include "pkg_spreadsheet/row_reader.h"
#include "pkg_spreadsheet/spreadsheet.h"
#include "pkg_spreadsheet/workbook.h"

namespace duvo {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using Kind = SpreadsheetError::Kind;

std::string testdata(const std::string& name) { return std::string(DUVO_TESTDATA) + "/" + name; }
std::string corpus(const std::string& name) { return std::string(DUVO_CORPUS) + "/" + name; }

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every row of the first sheet, each cell as text.
std::vector<std::vector<std::string>> rowsOf(const std::string& path, const Password& password = {}) {
  std::vector<std::vector<std::string>> rows;
  RowReader::read(path, {}, {}, [&](std::int64_t, const std::vector<Cell>& cells) {
    rows.emplace_back();
    for (const Cell& cell : cells) rows.back().push_back(cell.toString());
    return true;
  }, realFiles(), password);
  return rows;
}

Kind kindOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const SpreadsheetError& e) {
    return e.kind();
  }
  return Kind::noSuchSheet;  // stands for "read without a failure" here
}

const std::string kUnicode = "Wachtwoord €5 ĳs 😀";

// The same workbook encrypted by LibreOffice (ods) and by officecrypto-tool (agile xlsx), with
// a password beyond ASCII too, and with the default password office programs try first: each
// reads as the workbook it was made from, on every route.
TEST(EncryptedWorkbooks, ReadWithTheirPasswordAsTheWorkbookTheyWereMadeFrom) {
  const auto ods = rowsOf(testdata("libreoffice.ods"));
  const auto xlsx = rowsOf(testdata("libreoffice.xlsx"));
  ASSERT_GT(ods.size(), 2u);
  struct Case {
    std::string file;
    std::string password;
    const std::vector<std::vector<std::string>>& expected;
  };
  for (const Case& c : {Case{"libreoffice-encrypted.ods", "geheim", ods},
                        Case{"libreoffice-encrypted-unicode.ods", kUnicode, ods},
                        Case{"officecrypto-encrypted.xlsx", "geheim", xlsx},
                        Case{"officecrypto-encrypted-unicode.xlsx", kUnicode, xlsx},
                        Case{"officecrypto-default-password.xlsx", "", xlsx}}) {
    SCOPED_TRACE(c.file);
    const std::string path = testdata(c.file);
    const Password password = c.password.empty() ? Password() : Password(c.password);
    EXPECT_EQ(Spreadsheet::formatOf(path), SpreadsheetFormat::encrypted);
    EXPECT_EQ(rowsOf(path, password), c.expected);

    Spreadsheet book{path};
    book.setPassword(password);
    book.read().get();
    Spreadsheet plain{testdata(c.file.ends_with(".ods") ? "libreoffice.ods" : "libreoffice.xlsx")};
    plain.read().get();
    EXPECT_EQ(book.getSheets(), plain.getSheets());
    // LibreOffice saved the ods anew, and a boolean's shown text with it ("false" for "0").
    if (c.file.ends_with(".xlsx")) {
      EXPECT_EQ(*book.getFirstSheet(), *plain.getFirstSheet());
    } else {
      EXPECT_EQ(book.getFirstSheet()->data.front(), plain.getFirstSheet()->data.front());
      EXPECT_EQ(book.getFirstSheet()->data.size(), plain.getFirstSheet()->data.size());
    }

    const Workbook opened = Workbook::open(path, password);
    EXPECT_EQ(opened.sheetNames(), RowReader::sheetNames(path, realFiles(), password));
    std::size_t pulled = 0;
    for (const Row& row : opened.rows()) pulled += row.cells.empty() ? 0 : 1;
    EXPECT_EQ(pulled, c.expected.size());
    std::size_t fromBytes = 0;
    RowReader::readBytes(slurp(path), "", {}, {}, [&](std::int64_t, const std::vector<Cell>&) {
      ++fromBytes;
      return true;
    }, password);
    EXPECT_EQ(fromBytes, c.expected.size());
  }
}

// The corpus's encrypted workbooks, written by Excel and by other libraries: AES agile with
// SHA-1 and SHA-512, standard AES-128 and AES-256, read with their passwords; those encrypted
// in ways no longer written are named as such, with or without a password.
TEST(EncryptedWorkbooks, TheCorpusFilesWithTheirPasswords) {
  if (!fs::is_directory(DUVO_CORPUS)) GTEST_SKIP() << "no corpus beside the checkout";
  struct Case {
    std::string file, password, firstCell;
  };
  for (const Case& c : {Case{"exceldatareader/agile_AES128_SHA1_CBC_pwd_password.xlsx", "password", "Password: password"},
                        Case{"exceldatareader/agile_AES256_SHA512_CBC_pwd_password.xlsx", "password", "Password: password"},
                        Case{"exceldatareader/standard_AES128_SHA1_ECB_pwd_password.xlsx", "password", "Password: password"},
                        Case{"exceldatareader/standard_AES256_SHA1_ECB_pwd_password.xlsx", "password", "Password: password"},
                        Case{"excelize/encryptSHA512.xlsx", "password", "SECRET"},
                        Case{"poi/60320-protected.xlsx", "Test001!!", "Testing"},
                        Case{"poi/protected_sha512.xlsx", "this is a test", "here"},
                        // only protected against changes: Excel's default password
                        Case{"poi/protect.xlsx", "", ""}}) {
    SCOPED_TRACE(c.file);
    const auto rows = rowsOf(corpus(c.file), c.password.empty() ? Password() : Password(c.password));
    ASSERT_FALSE(rows.empty());
    if (!c.firstCell.empty()) {
      EXPECT_EQ(rows.front().front(), c.firstCell);
    }
  }
  for (const std::string file : {"exceldatareader/agile_RC2_SHA1_CBC_pwd_password.xlsx",
                                 "exceldatareader/agile_DES_MD5_CBC_pwd_password.xlsx",
                                 "poi/crash-9bf3cd4bd6f50a8a9339d363c2c7af14b536865c.xlsx"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(kindOf([&] { rowsOf(corpus(file), Password("password")); }), Kind::unsupportedEncryption);
    EXPECT_THAT([&] { rowsOf(corpus(file)); },
                ::testing::ThrowsMessage<SpreadsheetError>(HasSubstr(corpus(file) + "' is encrypted with ")));
  }
}

// No password, a wrong one, a file changed after it was encrypted: each its own kind, naming
// the file; a password asked for is asked only when the file is encrypted, and again after a
// wrong one.
TEST(EncryptedWorkbooks, NoPasswordAWrongOneAndATamperedFileAreToldApart) {
  for (const std::string file : {"libreoffice-encrypted.ods", "officecrypto-encrypted.xlsx"}) {
    SCOPED_TRACE(file);
    const std::string path = testdata(file);
    EXPECT_EQ(kindOf([&] { rowsOf(path); }), Kind::encrypted);
    EXPECT_EQ(kindOf([&] { rowsOf(path, Password("Geheim")); }), Kind::wrongPassword);
    EXPECT_EQ(kindOf([&] { Workbook::open(path, Password("")); }), Kind::wrongPassword);
    EXPECT_THAT([&] { rowsOf(path, Password("x")); },
                ::testing::ThrowsMessage<SpreadsheetError>(HasSubstr("'" + path + "': the password given")));
    EXPECT_EQ(kindOf([&] {
                Spreadsheet book{path};
                book.read().get();
              }),
              Kind::encrypted);

    std::vector<std::pair<std::string, bool>> asked;
    const Password asking = Password::asking([&](const std::string& name, bool wrongBefore) -> std::optional<std::string> {
      asked.emplace_back(name, wrongBefore);
      return asked.size() < 3 ? "fout" : "geheim";
    });
    EXPECT_FALSE(rowsOf(path, asking).empty());
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, bool>>{{path, false}, {path, true}, {path, true}}));
    // Giving up: encrypted at once, wrongPassword after a wrong one; five tries at most.
    int tries = 0;
    const Password givingUp = Password::asking([&](const std::string&, bool wrongBefore) -> std::optional<std::string> {
      ++tries;
      if (wrongBefore && tries == 2) return std::nullopt;
      return "fout";
    });
    EXPECT_EQ(kindOf([&] { rowsOf(path, givingUp); }), Kind::wrongPassword);
    EXPECT_EQ(kindOf([&] { rowsOf(path, Password::asking([](const std::string&, bool) { return std::nullopt; })); }),
              Kind::encrypted);
    tries = 0;
    EXPECT_EQ(kindOf([&] { rowsOf(path, Password::asking([&](const std::string&, bool) -> std::optional<std::string> {
                                     ++tries;
                                     return "fout";
                                   })); }),
              Kind::wrongPassword);
    EXPECT_EQ(tries, 5);
  }
  int asked = 0;
  const Password never = Password::asking([&](const std::string&, bool) -> std::optional<std::string> {
    ++asked;
    return "geheim";
  });
  rowsOf(testdata("libreoffice.xlsx"), never);
  rowsOf(testdata("officecrypto-default-password.xlsx"), never);
  EXPECT_EQ(asked, 0);

  for (const std::string file : {"libreoffice-tampered.ods", "officecrypto-tampered.xlsx"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(kindOf([&] { rowsOf(testdata(file), Password("geheim")); }), Kind::damaged);
    EXPECT_THAT([&] { rowsOf(testdata(file), Password("geheim")); },
                ::testing::ThrowsMessage<SpreadsheetError>(HasSubstr("it was changed or is damaged")));
  }
}

TEST(EncryptedWorkbooks, APasswordFromAFile) {
  testing::ScratchFolder folder("duvo-password-");
  const std::string path = folder.write("wachtwoord", kUnicode + "\r\nrest\n");
  EXPECT_FALSE(rowsOf(testdata("officecrypto-encrypted-unicode.xlsx"), Password::fromFile(path)).empty());
  EXPECT_EQ(kindOf([&] { Password::fromFile(folder.write("lang", std::string(2000, 'x'))); }), Kind::overLimit);
  EXPECT_EQ(kindOf([&] { Password::fromFile((folder.path / "nergens").string()); }), Kind::fileMissing);
  std::string secret = "geheim";
  wipe(secret);
  EXPECT_TRUE(secret.empty());
}

// A compound file is outside input: sizes, sector numbers and chains that point anywhere are
// refused as damage, never followed beyond the bytes or round in a loop.
TEST(CompoundFiles, AHostileHeaderOrChainIsDamage) {
  const std::string good = slurp(testdata("officecrypto-encrypted.xlsx"));
  ASSERT_TRUE(detail::CompoundFile(good).has("EncryptedPackage"));
  auto with = [&](std::size_t at, std::string bytes) {
    std::string changed = good;
    changed.replace(at, bytes.size(), bytes);
    return changed;
  };
  auto le32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  for (const std::string& bytes : {good.substr(0, 511), good.substr(0, 1500), with(30, "\x10\x00"),
                                   with(44, le32(0xFFFFFF)), with(48, le32(0x7FFFFFF0)), with(76, le32(0xFFFFFFF0)),
                                   with(60, le32(9999)), with(56, le32(1))}) {
    EXPECT_THROW(
        {
          detail::CompoundFile file(bytes);
          (void)file.stream("EncryptedPackage");
          (void)file.stream("EncryptionInfo");
        },
        DecodeError);
  }
  // A directory chain that points at itself ends as damage.
  const std::uint32_t directory = static_cast<unsigned char>(good[48]) | static_cast<unsigned char>(good[49]) << 8;
  const std::uint32_t fat = static_cast<unsigned char>(good[76]) | static_cast<unsigned char>(good[77]) << 8;
  const std::string looped = with(512 + fat * 512 + directory * 4, le32(directory));
  EXPECT_THROW(detail::CompoundFile{looped}, DecodeError);
}

}  // namespace
}  // namespace duvo
