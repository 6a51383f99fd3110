// mvupdate-vendor end to end: publishing into a folder and over FTP, FTPS
// and HTTPS (the real minisign checks what it signed), lint's faults, and
// the fleet's table, CSV and page.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>

#include "support/child_process.h"
#include "support/ftp_server.h"
#include "support/sandbox.h"
#include "support/tls_site.h"
#include "system/crypto.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

struct Ran {
  int status;
  std::string out;  // standard output, then standard error
};

// Runs the tool with `env` ("NAME=value") added to the environment.
Ran Vendor(const std::vector<std::string>& args,
           const std::vector<std::string>& env = {}) {
  std::vector<std::string> argv = {"env"};
  argv.insert(argv.end(), env.begin(), env.end());
  argv.push_back(MVUPDATE_VENDOR);
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess tool(argv);
  int status = tool.Wait();
  return {status, tool.out() + tool.err()};
}

// True when the real minisign accepts the site's control file and
// signature for `public_key`.
bool MinisignVerifies(const std::string& update_folder,
                      const std::string& public_key) {
  std::string command = "minisign -Vq -P '" + public_key + "' -m '" +
                        update_folder + "/MVUpdate.dat' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// A minisign key with the password "pw": minisign's own key pair, its
// secret key encrypted here with cheap scrypt limits (minisign's own take a
// GiB and seconds), checked by letting minisign sign with it.
struct EncryptedKey {
  MinisignKey plain;
  TempFolder folder;
  std::string secret = folder / "e.sec", public_key = plain.public_key();
  EncryptedKey() {
    std::vector<std::string> lines = ReadLines(plain.secret_key_file());
    std::string key = *DecodeBase64(lines.at(1));
    auto* bytes = reinterpret_cast<unsigned char*>(key.data());
    // Algorithm, KDF, checksum algorithm, salt, limits; key number, secret
    // key, checksum.
    unsigned char* salt = bytes + 6;
    unsigned char* keynum_sk = bytes + 54;
    key.replace(2, 2, "Sc");
    randombytes_buf(salt, 32);
    const uint64_t ops = 1 << 19, mem = 1 << 24;
    for (int i = 0; i < 8; ++i) {
      bytes[38 + i] = static_cast<unsigned char>(ops >> (8 * i));
      bytes[46 + i] = static_cast<unsigned char>(mem >> (8 * i));
    }
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, 32);
    crypto_generichash_update(&state, bytes, 2);
    crypto_generichash_update(&state, keynum_sk, 72);
    crypto_generichash_final(&state, keynum_sk + 72, 32);
    unsigned char stream[104];
    EXPECT_EQ(crypto_pwhash_scryptsalsa208sha256(stream, sizeof stream, "pw", 2,
                                                 salt, ops, mem),
              0);
    for (size_t i = 0; i < sizeof stream; ++i) keynum_sk[i] ^= stream[i];
    std::string encoded(sodium_base64_ENCODED_LEN(key.size(), 1), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), bytes, key.size(), 1);
    encoded.resize(encoded.find('\0'));
    WriteFile(secret, lines[0] + "\n" + encoded + "\n");
    WriteFile(folder / "f", "f");
    std::string sign = "echo pw | minisign -S -s '" + secret + "' -m '" +
                       (folder / "f") + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(sign.c_str()), 0) << "minisign refuses the key";
  }
};

std::string Section(int n, const std::string& comment,
                    const std::vector<std::pair<std::string, std::string>>&
                        files,  // name, contents
                    const std::string& run = "") {
  std::string text =
      "[UPDATE " + std::to_string(n) + "]\r\nUSERCOMMENT=" + comment + "\r\n";
  for (const auto& [name, contents] : files) {
    text += "SHA256 " + Sha256Of(contents) + " " + name + "\r\nDOWNLOAD " +
            name + "\r\n";
    if (name.ends_with(".zip")) text += "UNZIP " + name + " *.*\r\n";
  }
  return run.empty() ? text : text + "RUN " + run + "\r\n";
}

// Publishing adds a section and keeps every byte before it; the signature
// is minisign's, with the update number and the expiry in its trusted
// comment; a failed publish leaves the site as it was.
TEST(VendorTest, PublishIntoAFolder) {
  TempFolder site, files;
  MinisignKey plain;
  EncryptedKey encrypted;
  const std::string update = site / "Merivane/Update",
                    zip = MakeZip({{"a.txt", "a"}});
  // Written by hand: lower case, a comment, a lone LF (part of its line)
  // and no line end at the end.
  const std::string body = "' by hand\r\n[UPDATE 4]\r\nRUN x\n",
                    old = "lastupdate=4\r\n" + body;
  WriteFile(update + "/MVUpdate.dat", old);
  WriteFile(files / "Patch5.zip", zip);
  WriteFile(files / "Setup5.sh", "#!/bin/sh\n");
  WriteFile(files / "sub/Setup5.sh", "other\n");
  const std::string section5 =
      Section(5, "Two files",
              {{"Patch5.zip", zip}, {"Setup5.sh", "#!/bin/sh\n"}}, "Setup5.sh");
  const std::vector<std::string> publish5 = {
      "publish",          site.path(), "--comment",
      "Two files",        "--run",     "Setup5.sh",
      "--valid-days",     "30",        files / "Patch5.zip",
      files / "Setup5.sh"};
  auto with = [](std::vector<std::string> args, std::vector<std::string> more) {
    args.insert(args.begin() + 2, more.begin(), more.end());
    return args;
  };
  const std::string pw = "MVUPDATE_VENDOR_KEY_PASSWORD=";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    std::string output;   // a part of it
    std::string control;  // the control file afterwards
    std::string signer;   // whose key minisign checks it with
  } cases[] = {
      {with(publish5, {"--dry-run"}),
       {},
       0,
       "[UPDATE 5]\nUSERCOMMENT=Two files\n",
       old,
       ""},
      {with(publish5, {"--secret-key", encrypted.secret}),
       {pw + "wrong"},
       1,
       "e.sec: wrong password for the key",
       old,
       ""},
      {with(publish5, {"--secret-key", encrypted.secret}),
       {pw + "pw"},
       0,
       "published update 5",
       "LASTUPDATE=5\r\n" + body + "\r\n" + section5,
       encrypted.public_key},
      // Another file under a name an earlier update uses.
      {{"publish", site.path(), "--secret-key", plain.secret_key_file(),
        "--comment", "x", files / "sub/Setup5.sh"},
       {},
       1,
       "Setup5.sh exists with other contents",
       "LASTUPDATE=5\r\n" + body + "\r\n" + section5,
       encrypted.public_key},
      {{"publish", site.path(), "--secret-key", plain.secret_key_file(),
        "--comment", "x", "--run", "Patch5.zip", files / "Setup5.sh"},
       {},
       1,
       "--run Patch5.zip is not one of the files",
       "LASTUPDATE=5\r\n" + body + "\r\n" + section5,
       encrypted.public_key},
      // The same bytes again are not sent again, and are fine.
      {{"publish", site.path(), "--secret-key", plain.secret_key_file(),
        "--comment", "Again", files / "Setup5.sh"},
       {},
       0,
       "published update 6",
       "LASTUPDATE=6\r\n" + body + "\r\n" + section5 +
           Section(6, "Again", {{"Setup5.sh", "#!/bin/sh\n"}}),
       plain.public_key()},
  };
  for (const Case& c : cases) {
    Ran ran = Vendor(c.args, c.env);
    EXPECT_EQ(ran.status, c.status) << ran.out;
    EXPECT_NE(ran.out.find(c.output), std::string::npos) << ran.out;
    EXPECT_EQ(ReadFile(update + "/MVUpdate.dat"), c.control) << c.output;
    EXPECT_TRUE(c.signer.empty() || MinisignVerifies(update, c.signer));
  }
  EXPECT_TRUE(
      std::regex_search(ReadFile(update + "/MVUpdate.dat.minisig"),
                        std::regex("\ntrusted comment: mvupdate update=6 "
                                   "published=20[0-9-]{8}T[0-9:]{8}Z\n")));
  // No temporary file is left behind.
  for (const auto& e : fs::directory_iterator(update)) {
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  }
}

// Over FTP, FTPS and HTTPS (WebDAV PUT and MOVE), as a folder; over FTP
// also a publish that breaks off between its files, or that the server cuts
// short while answering 226, which leaves the old control file and
// signature in place, and goes through when repeated.
TEST(VendorTest, PublishOverTheNetwork) {
  MinisignKey key;
  TempFolder files;
  const std::string big(300 * 1024, 'b');
  WriteFile(files / "Small.txt", "small");
  WriteFile(files / "Big.bin", big);
  FtpServer ftp;
  ASSERT_TRUE(ftp.ok()) << ftp.error();
  std::unique_ptr<TlsSite> ftps, https;
  if (TlsSite::Unavailable(TlsSite::Kind::kFtp).empty()) {
    ftps = std::make_unique<TlsSite>(TlsSite::Options{});
  }
  https = std::make_unique<TlsSite>(
      TlsSite::Options{.kind = TlsSite::Kind::kHttps});
  using Put = std::function<void(const std::string&, const std::string&)>;
  struct Case {
    std::string site, user, password;
    std::function<std::string(const std::string&)> path;
    Put put;  // writes a file into the site as its server's user
  };
  std::vector<Case> cases = {
      {"ftp://" + ftp.host(), ftp.user(), ftp.password(),
       [&](const std::string& rel) { return ftp.Path(rel); },
       [&](const std::string& rel, const std::string& data) {
         ftp.Put(rel, data);
       }},
      {https->url(), https->user, https->password,
       [&](const std::string& rel) { return https->Path(rel); },
       [&](const std::string& rel, const std::string& data) {
         https->Put(rel, data);
       }}};
  if (ftps) {
    cases.push_back({"ftps://" + ftps->host(), ftps->user, ftps->password,
                     [&](const std::string& rel) { return ftps->Path(rel); },
                     [&](const std::string& rel, const std::string& data) {
                       ftps->Put(rel, data);
                     }});
  }
  const std::string first = "LASTUPDATE=1\r\n[UPDATE 1]\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.site);
    const std::string update = c.path("Merivane/Update");
    c.put("Merivane/Update/MVUpdate.dat", first);
    key.Sign(update + "/MVUpdate.dat");
    c.put("Merivane/Update/MVUpdate.dat.minisig",
          ReadFile(update + "/MVUpdate.dat.minisig"));
    const std::vector<std::string> env = {
        "MVUPDATE_VENDOR_USER=" + c.user,
        "MVUPDATE_VENDOR_PASSWORD=" + c.password};
    const std::vector<std::string> publish = {
        "publish",         c.site,         "--ca-file",
        TlsSite::CaFile(), "--secret-key", key.secret_key_file(),
        "--comment",       "Net",          files / "Small.txt",
        files / "Big.bin"};
    // Broken off, or cut short by a server that answers 226 all the same.
    for (auto fault : {FtpServer::Fault::kDrop, FtpServer::Fault::kCut}) {
      if (!c.site.starts_with("ftp:")) break;
      ftp.SetFault(fault);
      Ran broken = Vendor(publish, env);
      EXPECT_EQ(broken.status, 1) << broken.out;
      EXPECT_EQ(ReadFile(update + "/MVUpdate.dat"), first);
      EXPECT_TRUE(MinisignVerifies(update, key.public_key()));
      ftp.SetFault(FtpServer::Fault::kNone);
    }
    Ran ran = Vendor(publish, env);
    EXPECT_EQ(ran.status, 0) << ran.out;
    std::string control = ReadFile(update + "/MVUpdate.dat");
    EXPECT_EQ(control, "LASTUPDATE=2\r\n[UPDATE 1]\r\n" +
                           Section(2, "Net",
                                   {{"Small.txt", "small"}, {"Big.bin", big}}));
    EXPECT_TRUE(ReadFile(update + "/Big.bin") == big);
    EXPECT_TRUE(MinisignVerifies(update, key.public_key()));
  }
}

// Lint lists every fault of a site, one line each, and exits 1; a clean
// site gives 0.
TEST(VendorTest, LintFaults) {
  TempFolder site;
  MinisignKey key;
  const std::string update = site / "Merivane/Update",
                    control = update + "/MVUpdate.dat",
                    at = site.path() + "/Merivane/Update/MVUpdate.dat";
  WriteFile(update + "/A.zip", "a");
  WriteFile(update + "/B.txt", "b");
  WriteFile(site / "Merivane/C1001/MVControl.dat", "");
  const std::string a = "SHA256 " + Sha256Of("a") + " A.zip\r\n",
                    b = "SHA256 " + Sha256Of("b") + " B.txt\r\n",
                    one = "[UPDATE 1]\r\n" + a + "DOWNLOAD A.zip\r\n",
                    two = "[UPDATE 2]\r\n" + b + "{SERVER}\r\nFTPGET B.txt\r\n",
                    good = "LASTUPDATE=2\r\n" + one + two;
  enum Signing { kSigned, kStale, kUnsigned, kExpired };
  struct Case {
    std::string text;
    Lines faults;
    Signing signing = kSigned;
    std::string folder = "";  // a customer folder without MVControl.dat
  } cases[] = {
      {good, {}},
      {good + "DWONLOAD B.txt\r\n", {at + ":9: not a command: DWONLOAD B.txt"}},
      {"LASTUPDATE=3\r\n' comment\r\n" + one + two,
       {at + ":2: outside any section: ' comment",
        at + ":1: LASTUPDATE=3 is not the highest section (2)"}},
      {"LASTUPDATE=3\r\n" + one + "[UPDATE 3]\r\n",
       {at + ":5: section 2 is missing"}},
      {"LASTUPDATE=2\r\n" + two + one,
       {at + ":6: section 1 comes after 2 and is never installed"}},
      {good + "SHA256 " + Sha256Of("c") + " C.zip\r\nDOWNLOAD C.zip\r\n",
       {at + ":10: DOWNLOAD C.zip: the site has no such file"}},
      {good + "SHA256 " + Sha256Of("x") + " A.zip\r\nDOWNLOAD A.zip\r\n",
       {at + ":10: DOWNLOAD A.zip: its digest is " + Sha256Of("a") +
        ", not the " + Sha256Of("x") + " of its SHA256 line"}},
      {good + "DOWNLOAD A.zip\r\n",
       {at + ":9: DOWNLOAD A.zip: no SHA256 line before it"}},
      {good,
       {at + ".minisig: its signature does not match: the file was changed "
             "after it was signed"},
       kStale},
      {good,
       {at + ".minisig: missing: stores that pin a key install nothing"},
       kUnsigned},
      {good,
       {at + ".minisig: The update control file's signature expired at "
             "2020-02-01T00:00:00Z; the site may be stale or tampered with"},
       kExpired},
      {good,
       {site.path() + "/Merivane/C1002/MVControl.dat: missing: the "
                      "customer's runs stop"},
       kSigned,
       "C1002"},
  };
  for (const Case& c : cases) {
    WriteFile(control, c.signing == kStale ? "LASTUPDATE=2\r\n" : c.text);
    fs::remove(control + ".minisig");
    if (c.signing != kUnsigned) {
      key.Sign(control, false,
               c.signing == kExpired ? "mvupdate update=2 published="
                                       "2020-01-01T00:00:00Z expires="
                                       "2020-02-01T00:00:00Z"
                                     : "");
    }
    WriteFile(control, c.text);
    if (!c.folder.empty())
      fs::create_directories(site / ("Merivane/" + c.folder));
    Ran ran =
        Vendor({"lint", site.path(), "--public-key", key.public_key_file()});
    EXPECT_EQ(ran.status, c.faults.empty() ? 0 : 1);
    EXPECT_EQ(ran.out, c.faults.empty() ? "No faults.\n" : Joined(c.faults))
        << c.text;
    if (!c.folder.empty()) fs::remove_all(site / ("Merivane/" + c.folder));
  }
}

// The local date and time `days` ago as status reports write it.
std::string DaysAgo(int days) {
  static const std::time_t now = std::time(nullptr);
  std::time_t t = now - days * 86400;
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%m/%d/%Y %H:%M:%S", &local);
  return text;
}

// The fleet from generated report folders: the newest report of each
// customer, rows behind the latest update or silent marked; the page as a
// browser shows it.
TEST(VendorTest, Fleet) {
  // The site is named as a person would name it, from its parent folder:
  // the page shows the name as given.
  TempFolder out;
  const std::string site = out / "vendor-site/";
  WriteFile(site + "Merivane/Update/MVUpdate.dat", "LASTUPDATE=7\r\n");
  auto report = [&](const std::string& customer, const std::string& stamp,
                    int update, int days) {
    WriteFile(site + ("Merivane/" + customer + "/Status " + stamp + ".txt"),
              "CustomerNumber=" + customer +
                  "\r\nDatabaseServer=SRV\\Q\r\n"
                  "LocalComputerName=TILL, 1\r\nLastUpdateInstalled=" +
                  std::to_string(update) +
                  "\r\nLastUpdateInstalledOn=12/01/2026 10:00:00\r\n"
                  "LastCommunication=" +
                  DaysAgo(days) + "\r\n\r\n");
  };
  report("C1001", "261101120000", 5, 40);  // older: not the one shown
  report("C1001", "261201120000", 7, 2);
  report("C1002", "261201120000", 6, 1);
  report("C1003", "261201120000", 7, 30);
  WriteFile(site + "Merivane/C1004/MVControl.dat", "");
  Ran ran = Vendor({"fleet", "vendor-site", "--csv", out / "fleet.csv",
                    "--html", out / "fleet.html"},
                   {"-C", out.path()});
  EXPECT_EQ(ran.status, 0) << ran.out;
  auto row = [](const std::string& customer, int update, int days,
                const std::string& note) {
    return customer + ",\"TILL, 1\",SRV\\Q," + std::to_string(update) +
           ",12/01/2026 10:00:00," + DaysAgo(days) + "," +
           std::to_string(days) + "," + note + "\r\n";
  };
  EXPECT_EQ(ReadFile(out / "fleet.csv"),
            "Customer,Computer,Database server,Update,Installed,Last report,"
            "Days since,Note\r\n" +
                row("C1001", 7, 2, "") + row("C1002", 6, 1, "behind") +
                row("C1003", 7, 30, "silent") + "C1004,,,,,,,no report\r\n");
  EXPECT_NE(ran.out.find("C1002     TILL, 1   SRV\\Q"), std::string::npos)
      << ran.out;
  // A login in the address is refused before anything connects: it would
  // be in the process list and on the page.
  ran = Vendor({"fleet", "ftps://vendor:s3cret@127.0.0.1:9/"});
  EXPECT_EQ(ran.status, 1) << ran.out;
  EXPECT_NE(ran.out.find("MVUPDATE_VENDOR_PASSWORD"), std::string::npos);
  EXPECT_EQ(ran.out.find("s3cret"), std::string::npos) << ran.out;
  const std::string page = ReadFile(out / "fleet.html");
  EXPECT_EQ(page.find("src="), std::string::npos);  // nothing from elsewhere
  EXPECT_NE(page.find("<tr class=\"marked\"><td>C1002</td>"),
            std::string::npos);

  // The page in headless Chromium; the screenshot is kept for a person to
  // look at (MVUPDATE_FLEET_SCREENSHOT names where).
  if (std::system("command -v chromium >/dev/null") != 0) {
    GTEST_SKIP() << "chromium is not installed";
  }
  TempFolder profile;
  const char* keep = std::getenv("MVUPDATE_FLEET_SCREENSHOT");
  const std::string png = keep ? keep : out / "fleet.png";
  ChildProcess browser(
      {"chromium", "--headless", "--no-sandbox", "--disable-gpu",
       "--disable-quic", "--no-first-run", "--disable-background-networking",
       "--disable-component-update", "--disable-sync",
       "--user-data-dir=" + profile.path(), "--window-size=1000,360",
       "--screenshot=" + png, "file://" + out / "fleet.html"});
  EXPECT_EQ(browser.Wait(), 0) << browser.err();
  EXPECT_EQ(ReadFile(png).substr(1, 3), "PNG");
}

}  // namespace
}  // namespace mv
