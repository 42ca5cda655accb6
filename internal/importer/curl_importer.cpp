/*
 * Turns a pasted curl command line into a stored HTTP request. splitCurlArgs first cuts the text
 * into words following shell quoting, then ParseCurl walks those words, resolves shortened long
 * options and hands each option with its value to a curlCommand, which only collects. After the
 * last word, curlCommand::request settles what depends on the whole command: URL, method, headers,
 * body kind and authentication. The option tables decide whether an option swallows the next word,
 * so a wrong entry shifts the reading of everything after it. Errors travel back as failed results
 * carrying a message about the offending quote or option.
 */
#include <optional>
#include <set>
#include <string_view>

#include "base/encoding.hpp"
#include "base/format.hpp"
#include "base/strings.hpp"
#include "base/url.hpp"
#include "base/utf8.hpp"
#include "internal/domain/url_params.hpp"
#include "internal/importer/importer.hpp"
#include "internal/util/pretty_json.hpp"

namespace tavlen::importer {
namespace {

// Long options that take a value the import does not use; option and value are both skipped.
const std::set<std::string, std::less<>>& skipValueOptions() {
  // Built on the first call and kept for the life of the program, which lets resolveLongOption
  // return views into the stored names. The transparent std::less<> comparator allows lookups by
  // string_view without building a std::string. Names found here reach curlCommand::option, match
  // no branch there and are dropped together with their value.
  static const std::set<std::string, std::less<>> kOptions = {"-o",
                                                              "--output",
                                                              "-m",
                                                              "--max-time",
                                                              "--connect-timeout",
                                                              "-x",
                                                              "--proxy",
                                                              "-U",
                                                              "--proxy-user",
                                                              "--noproxy",
                                                              "--cacert",
                                                              "--capath",
                                                              "-E",
                                                              "--cert",
                                                              "--cert-type",
                                                              "--key",
                                                              "--key-type",
                                                              "--pass",
                                                              "--ciphers",
                                                              "-w",
                                                              "--write-out",
                                                              "-c",
                                                              "--cookie-jar",
                                                              "-D",
                                                              "--dump-header",
                                                              "--retry",
                                                              "--retry-delay",
                                                              "--retry-max-time",
                                                              "-r",
                                                              "--range",
                                                              "-K",
                                                              "--config",
                                                              "--resolve",
                                                              "--connect-to",
                                                              "--limit-rate",
                                                              "-y",
                                                              "--speed-time",
                                                              "-Y",
                                                              "--speed-limit",
                                                              "--max-redirs",
                                                              "-z",
                                                              "--time-cond",
                                                              "--interface",
                                                              "--unix-socket",
                                                              "--abstract-unix-socket",
                                                              "--aws-sigv4",
                                                              "--trace",
                                                              "--trace-ascii",
                                                              "--stderr",
                                                              "-Q",
                                                              "--quote",
                                                              "--local-port",
                                                              "--dns-servers",
                                                              "--expect100-timeout",
                                                              "--keepalive-time",
                                                              "--max-filesize",
                                                              "--proto",
                                                              "--proto-redir",
                                                              "--tls-max",
                                                              "--variable"};
  return kOptions;
}

// Long options the import reads, all taking a value.
const std::set<std::string, std::less<>>& valueOptions() {
  // A name listed here needs a matching branch in curlCommand::option, and a new branch there
  // needs its name here: without the entry, ParseCurl would treat the option as a flag and read
  // its value as a separate word. The exception is --url, which ParseCurl handles itself because
  // the URL is not part of curlCommand.
  static const std::set<std::string, std::less<>> kOptions = {
      "--url",         "--request",      "--header",         "--data",    "--data-ascii",
      "--data-binary", "--data-raw",     "--data-urlencode", "--json",    "--form",
      "--form-string", "--user",         "--cookie",         "--referer", "--user-agent",
      "--upload-file", "--oauth2-bearer"};
  return kOptions;
}

// Every other long option of curl 7.88 that takes a value. The import ignores them, but each must
// consume its value: left over, a value would be read as the URL and the command's headers and
// credentials would go to a host the user never named.
const std::set<std::string, std::less<>>& otherValueOptions() {
  static const std::set<std::string, std::less<>> kOptions = {"--alt-svc",
                                                              "--continue-at",
                                                              "--create-file-mode",
                                                              "--crlfile",
                                                              "--curves",
                                                              "--delegation",
                                                              "--dns-interface",
                                                              "--dns-ipv4-addr",
                                                              "--dns-ipv6-addr",
                                                              "--doh-url",
                                                              "--egd-file",
                                                              "--engine",
                                                              "--etag-compare",
                                                              "--etag-save",
                                                              "--ftp-account",
                                                              "--ftp-alternative-to-user",
                                                              "--ftp-method",
                                                              "--ftp-port",
                                                              "--ftp-ssl-ccc-mode",
                                                              "--happy-eyeballs-timeout-ms",
                                                              "--hostpubmd5",
                                                              "--hostpubsha256",
                                                              "--hsts",
                                                              "--krb",
                                                              "--libcurl",
                                                              "--login-options",
                                                              "--mail-auth",
                                                              "--mail-from",
                                                              "--mail-rcpt",
                                                              "--netrc-file",
                                                              "--output-dir",
                                                              "--parallel-max",
                                                              "--pinnedpubkey",
                                                              "--preproxy",
                                                              "--proto-default",
                                                              "--proxy-cacert",
                                                              "--proxy-capath",
                                                              "--proxy-cert",
                                                              "--proxy-cert-type",
                                                              "--proxy-ciphers",
                                                              "--proxy-crlfile",
                                                              "--proxy-header",
                                                              "--proxy-key",
                                                              "--proxy-key-type",
                                                              "--proxy-pass",
                                                              "--proxy-pinnedpubkey",
                                                              "--proxy-service-name",
                                                              "--proxy-tls13-ciphers",
                                                              "--proxy-tlsauthtype",
                                                              "--proxy-tlspassword",
                                                              "--proxy-tlsuser",
                                                              "--proxy1.0",
                                                              "--pubkey",
                                                              "--random-file",
                                                              "--rate",
                                                              "--request-target",
                                                              "--sasl-authzid",
                                                              "--service-name",
                                                              "--socks4",
                                                              "--socks4a",
                                                              "--socks5",
                                                              "--socks5-gssapi-service",
                                                              "--socks5-hostname",
                                                              "--telnet-option",
                                                              "--tftp-blksize",
                                                              "--tls13-ciphers",
                                                              "--tlsauthtype",
                                                              "--tlspassword",
                                                              "--tlsuser",
                                                              "--url-query"};
  return kOptions;
}

// The long options of curl 7.88 that take no value. curl accepts any unambiguous beginning of a
// long option's name, so the import needs every name to resolve a shortened one as curl does.
const std::set<std::string, std::less<>>& flagOptions() {
  // Of these, curlCommand::flag reacts only to --get and --head; the rest matter for name
  // resolution. For example, "--form-" begins both --form-escape and --form-string. If
  // --form-escape were absent, the word would resolve to --form-string and swallow the next word
  // instead of being refused.
  static const std::set<std::string, std::less<>> kOptions = {"--anyauth",
                                                              "--append",
                                                              "--basic",
                                                              "--cert-status",
                                                              "--compressed",
                                                              "--compressed-ssh",
                                                              "--create-dirs",
                                                              "--crlf",
                                                              "--digest",
                                                              "--disable",
                                                              "--disable-eprt",
                                                              "--disable-epsv",
                                                              "--disallow-username-in-url",
                                                              "--doh-cert-status",
                                                              "--doh-insecure",
                                                              "--fail",
                                                              "--fail-early",
                                                              "--fail-with-body",
                                                              "--false-start",
                                                              "--form-escape",
                                                              "--ftp-create-dirs",
                                                              "--ftp-pasv",
                                                              "--ftp-pret",
                                                              "--ftp-skip-pasv-ip",
                                                              "--ftp-ssl-ccc",
                                                              "--ftp-ssl-control",
                                                              "--get",
                                                              "--globoff",
                                                              "--haproxy-protocol",
                                                              "--head",
                                                              "--help",
                                                              "--http0.9",
                                                              "--http1.0",
                                                              "--http1.1",
                                                              "--http2",
                                                              "--http2-prior-knowledge",
                                                              "--http3",
                                                              "--http3-only",
                                                              "--ignore-content-length",
                                                              "--include",
                                                              "--insecure",
                                                              "--ipv4",
                                                              "--ipv6",
                                                              "--junk-session-cookies",
                                                              "--list-only",
                                                              "--location",
                                                              "--location-trusted",
                                                              "--mail-rcpt-allowfails",
                                                              "--manual",
                                                              "--metalink",
                                                              "--negotiate",
                                                              "--netrc",
                                                              "--netrc-optional",
                                                              "--next",
                                                              "--no-alpn",
                                                              "--no-buffer",
                                                              "--no-clobber",
                                                              "--no-keepalive",
                                                              "--no-npn",
                                                              "--no-progress-meter",
                                                              "--no-sessionid",
                                                              "--ntlm",
                                                              "--ntlm-wb",
                                                              "--parallel",
                                                              "--parallel-immediate",
                                                              "--path-as-is",
                                                              "--post301",
                                                              "--post302",
                                                              "--post303",
                                                              "--progress-bar",
                                                              "--proxy-anyauth",
                                                              "--proxy-basic",
                                                              "--proxy-digest",
                                                              "--proxy-insecure",
                                                              "--proxy-negotiate",
                                                              "--proxy-ntlm",
                                                              "--proxy-ssl-allow-beast",
                                                              "--proxy-ssl-auto-client-cert",
                                                              "--proxy-tlsv1",
                                                              "--proxytunnel",
                                                              "--raw",
                                                              "--remote-header-name",
                                                              "--remote-name",
                                                              "--remote-name-all",
                                                              "--remote-time",
                                                              "--remove-on-error",
                                                              "--retry-all-errors",
                                                              "--retry-connrefused",
                                                              "--sasl-ir",
                                                              "--show-error",
                                                              "--silent",
                                                              "--socks5-basic",
                                                              "--socks5-gssapi",
                                                              "--socks5-gssapi-nec",
                                                              "--ssl",
                                                              "--ssl-allow-beast",
                                                              "--ssl-auto-client-cert",
                                                              "--ssl-no-revoke",
                                                              "--ssl-reqd",
                                                              "--ssl-revoke-best-effort",
                                                              "--sslv2",
                                                              "--sslv3",
                                                              "--styled-output",
                                                              "--suppress-connect-headers",
                                                              "--tcp-fastopen",
                                                              "--tcp-nodelay",
                                                              "--tftp-no-options",
                                                              "--tlsv1",
                                                              "--tlsv1.0",
                                                              "--tlsv1.1",
                                                              "--tlsv1.2",
                                                              "--tlsv1.3",
                                                              "--tr-encoding",
                                                              "--trace-time",
                                                              "--use-ascii",
                                                              "--verbose",
                                                              "--version",
                                                              "--xattr"};
  return kOptions;
}

// The one-letter options of curl 7.88 that take a value.
constexpr std::string_view kValueLetters = "XHdbuAeFTomxUEwcDrKyYzQCPt";

// Expects a full long name, since a shortened one is not in the sets; resolveLongOption has to run
// first. Bundled one-letter options do not come through here: ParseCurl tests those against
// kValueLetters.
bool takesValue(std::string_view option) {
  return valueOptions().contains(option) || skipValueOptions().contains(option) ||
         otherValueOptions().contains(option);
}

// The full name of a long option as curl reads it: the name itself, or the one name it begins.
// An unknown word is returned unchanged and ignored. A word that begins several names is refused,
// as curl refuses it: read either way, its value could end up as the URL.
base::Result<std::string_view> resolveLongOption(std::string_view word) {
  // An exact match has to win before the prefix search, because many full names begin other names:
  // "--head" also begins "--header", and "--data" begins "--data-raw", so the search below would
  // call them ambiguous.
  if (takesValue(word) || flagOptions().contains(word)) return word;
  std::string_view found;
  int hits = 0;
  // Hits are added up over the four sets, so a name must stand in only one of them. Listed twice,
  // it would count as two hits and its shortened forms would be refused as ambiguous.
  for (const auto* set :
       {&valueOptions(), &skipValueOptions(), &otherValueOptions(), &flagOptions()}) {
    // The sets are sorted, so the names that begin with the word sit next to each other, starting
    // at lower_bound. The walk can stop at the first name that does not match. "--heade" gives one
    // hit, "--header"; "--ur" gives two, "--url" and "--url-query".
    for (auto it = set->lower_bound(word); it != set->end() && it->starts_with(word); ++it) {
      found = *it;
      ++hits;
    }
  }
  if (hits > 1) return base::Fail(base::Sprintf("curl option %s is ambiguous", word));
  // The returned view points either into one of the static sets or into the caller's word, so the
  // caller must keep that word alive while using the result.
  return hits == 1 ? found : word;
}

// Yields 0 to 15, or -1 for a character that is no hex digit; readANSIQuoted relies on the
// negative value to find where an escape's digits end.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length of a line break at i ("\n", "\r\n" or "\r"), 0 for none.
size_t LineBreak(std::string_view s, size_t i) {
  // An index past the end is allowed and counts as no break, so callers can pass i + 1 without
  // checking it first.
  if (i >= s.size()) return 0;
  if (s[i] == '\n') return 1;
  // "\r\n" must count as one break of length 2. Counted as 1, the "\n" would remain after a line
  // continuation and end the word being read.
  if (s[i] == '\r') return i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
  return 0;
}

// From the character after the opening quote; returns the position of the closing quote.
base::Result<size_t> readDoubleQuoted(std::string_view s, size_t i, std::string& word) {
  // Characters are appended to the caller's word instead of replacing it, because a quoted stretch
  // may be only part of a word: a"b"c reads as abc. Nothing is expanded, so "$HOME" stays as those
  // five characters.
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') return i;
    if (c == '\\' && i + 1 < s.size()) {
      char n = s[i + 1];
      // A backslash before a newline joins the two lines: both characters vanish and the word
      // continues.
      if (n == '\n') {
        ++i;
        continue;
      }
      // Only these four characters lose their backslash inside double quotes. Before another
      // character the backslash is ordinary text, so "a\nb" gives the four characters a, \, n and
      // b, which keeps JSON escapes in a double-quoted body intact.
      if (n == '"' || n == '$' || n == '\\' || n == '`') {
        word += n;
        ++i;
        continue;
      }
    }
    word += c;
  }
  return base::Fail("unterminated \" quote in curl command");
}

// From the character after "$'"; returns the position of the closing quote.
base::Result<size_t> readANSIQuoted(std::string_view s, size_t i, std::string& word) {
  // Unlike in plain single quotes, a backslash is active here, so \' adds a quote character
  // through the default case instead of closing the string.
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\'') return i;
    // A backslash that is the last character has nothing to escape. It is added as text, and the
    // loop then ends in the unterminated-quote error.
    if (c != '\\' || i + 1 >= s.size()) {
      word += c;
      continue;
    }
    char e = s[++i];
    switch (e) {
      case 'n':
        word += '\n';
        break;
      case 'r':
        word += '\r';
        break;
      case 't':
        word += '\t';
        break;
      case '0':
        word += '\0';
        break;
      case 'x':
      case 'u':
      case 'U': {
        // The limits are maxima, not exact lengths: reading stops early at the first character
        // that is no hex digit. Eight digits are 32 bits, which is as much as value can hold, so
        // the multiplication below cannot overflow.
        const size_t maxDigits = e == 'x' ? 2 : e == 'u' ? 4 : 8;
        uint32_t value = 0;
        size_t n = 0;
        while (n < maxDigits && i + 1 + n < s.size() && HexValue(s[i + 1 + n]) >= 0) {
          // Each digit shifts the earlier ones up by one hex place: for \x41, value goes from 0 to
          // 4 and then to 4 * 16 + 1 = 65, the letter A.
          value = value * 16 + static_cast<uint32_t>(HexValue(s[i + 1 + n]));
          ++n;
        }
        // With no digit after the letter this is not a numeric escape, so the backslash and the
        // letter are both kept as written.
        if (n == 0) {
          word += '\\';
          word += e;
          break;
        }
        // Leaves i on the last digit; the loop's own ++i then moves on to the character behind the
        // escape.
        i += n;
        if (e == 'x') {
          word += static_cast<char>(value);
        } else {
          // Surrogates and values past U+10FFFF are no characters: Append writes U+FFFD.
          base::utf8::Append(word, static_cast<char32_t>(value));
        }
        break;
      }
      default:
        word += e;
    }
  }
  return base::Fail("unterminated $' quote in curl command");
}

// One data argument as given on the command line. Escaping is put off until joinedData, so the
// parts keep their order and plain and to-be-encoded parts can be mixed.
struct DataPart {
  bool urlencode = false;
  std::string value;
};

// Gathers the meaning of the options in whatever order they come. Choices that depend on several
// options, such as the default method or the body type, wait for request(), which is to be called
// once after the last option. It changes the collected state: it may clear data and add headers.
struct curlCommand {
  // Empty means no method was given, which lets request() derive one from the other options.
  std::string method;
  std::vector<domain::KeyValue> headers;
  std::vector<DataPart> data;
  // Path of a file to send as the body, set both by "-d @path" and by -T. There is one slot, so a
  // later option replaces an earlier path.
  std::string dataFile;
  bool upload = false;
  bool json = false;
  std::vector<domain::FormField> form;
  bool get = false;
  bool head = false;
  // Optional, so that "no user given" stays distinct from a user with an empty name or password.
  std::optional<domain::BasicAuth> user;
  std::string bearer;

  // Appends without looking for an existing row of the same name, so repeated headers are kept in
  // command order. Code that must not override a header given by hand has to ask hasHeader first.
  void addHeader(std::string name, std::string value) {
    domain::KeyValue row;
    row.ID = base::NewUUID();
    row.Key = std::move(name);
    row.Value = std::move(value);
    row.Enable = true;
    headers.push_back(std::move(row));
  }
  // Header names are compared without regard to ASCII case, so a hand-written "content-type" also
  // stops the default Content-Type from being added. A row with an empty value counts as present.
  bool hasHeader(std::string_view name) const {
    for (const auto& h : headers) {
      if (base::EqualFoldASCII(h.Key, name)) return true;
    }
    return false;
  }
  // Returns the first match if a name is repeated. An empty result can mean a missing header or
  // one with an empty value; use hasHeader where that difference matters.
  std::string headerValue(std::string_view name) const {
    for (const auto& h : headers) {
      if (base::EqualFoldASCII(h.Key, name)) return h.Value;
    }
    return "";
  }

  // Follows curl's three header forms. "X-Flag;" yields a row with an empty value, "Name: value"
  // yields a normal row, and "Accept:" with nothing behind the colon yields no row, since curl
  // uses that form to suppress a header.
  void header(std::string_view text) {
    std::string_view trimmed = base::TrimSpace(text);
    if (trimmed.ends_with(';')) {
      std::string_view name = trimmed.substr(0, trimmed.size() - 1);
      // A trailing semicolon has the special meaning only if there is no colon before it. "A: b;"
      // fails this test and goes on to the normal split, where its value becomes "b;".
      if (name.find(':') == std::string_view::npos) {
        addHeader(std::string(name), "");
        return;
      }
    }
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) return;
    std::string_view value = base::TrimSpace(text.substr(colon + 1));
    if (value.empty()) return;
    addHeader(std::string(base::TrimSpace(text.substr(0, colon))), std::string(value));
  }

  // literal is set for --form-string, where a leading @ or < and a ";type=" suffix are plain
  // content. For -F these characters carry meaning and are interpreted below.
  void formField(std::string_view text, bool literal) {
    domain::FormField f;
    f.ID = base::NewUUID();
    f.Type = domain::kFormFieldText;
    f.Enable = true;
    std::string_view value;
    size_t eq = text.find('=');
    // Text without "=" becomes a field whose key is the whole text and whose value is empty.
    if (eq == std::string_view::npos) {
      f.Key = text;
    } else {
      f.Key = text.substr(0, eq);
      value = text.substr(eq + 1);
    }
    if (!literal && value.starts_with('@')) {
      std::string_view path = value.substr(1);
      // Cuts attributes off the path; with no semicolon, find returns npos and substr keeps the
      // whole text. The value @"a.png";type=image/png becomes "a.png" with its quotes here, and
      // a.png after the next step.
      path = path.substr(0, path.find(';'));
      // The length check matters for a path that is a single quote character: it would be both
      // front and back, and size() - 2 would wrap around to a huge number.
      if (path.size() >= 2 && path.front() == '"' && path.back() == '"') {
        path = path.substr(1, path.size() - 2);
      }
      f.Type = domain::kFormFieldFile;
      f.Files = {std::string(path)};
    } else {
      if (!literal) {
        if (value.starts_with('<')) value.remove_prefix(1);
        // Drops only a content type suffix: "hi;type=text/plain" gives "hi", while other
        // semicolons in a text value stay.
        value = value.substr(0, value.find(";type="));
      }
      f.Value = value;
    }
    form.push_back(std::move(f));
  }

  // Takes a one-letter name such as "-d" or a long name already resolved to its full form; a
  // shortened name would match no branch. A name without a branch is accepted and has no effect.
  base::Status option(std::string_view name, std::string_view value) {
    // Checked before anything is stored, so the branches below never see a value such as "@-" and
    // take "-" for a file name.
    if (readsStdin(name, value)) {
      return base::Fail(base::Sprintf(
          "curl option %s %s reads standard input, which an imported request cannot send: put "
          "the data in the command or in a file",
          name, value));
    }
    if (name == "-X" || name == "--request") {
      // Upper-cased so that "-X post" is stored as POST. A given method overrides the one
      // request() would derive from the body or from -I, -T and -G.
      method = base::ToUpperASCII(value);
    } else if (name == "-H" || name == "--header") {
      header(value);
    } else if (name == "-d" || name == "--data" || name == "--data-ascii" ||
               name == "--data-binary") {
      // For these options @ introduces a file name. The --data-raw branch below has no such test,
      // so there "@x" is sent as the text "@x".
      if (value.starts_with('@')) {
        dataFile = value.substr(1);
      } else {
        data.push_back({false, std::string(value)});
      }
    } else if (name == "--data-raw") {
      data.push_back({false, std::string(value)});
    } else if (name == "--data-urlencode") {
      data.push_back({true, std::string(value)});
    } else if (name == "--json") {
      // Besides storing the data, this fixes the body type as JSON in body() and makes request()
      // add the JSON headers.
      json = true;
      data.push_back({false, std::string(value)});
    } else if (name == "-F" || name == "--form") {
      formField(value, false);
    } else if (name == "--form-string") {
      formField(value, true);
    } else if (name == "-u" || name == "--user") {
      std::string_view u = value, p;
      // Only the first colon separates name and password: "bob:a:b" gives the user bob and the
      // password a:b. Without a colon the password stays empty.
      size_t colon = value.find(':');
      if (colon != std::string_view::npos) {
        u = value.substr(0, colon);
        p = value.substr(colon + 1);
      }
      user = domain::BasicAuth{std::string(u), std::string(p)};
    } else if (name == "-b" || name == "--cookie") {
      // curl takes a -b value without "=" as the name of a file to read cookies from. That is not
      // cookie text, so it must not end up in a Cookie header.
      if (value.find('=') != std::string_view::npos) addHeader("Cookie", std::string(value));
    } else if (name == "-e" || name == "--referer") {
      addHeader("Referer", std::string(value));
    } else if (name == "-A" || name == "--user-agent") {
      addHeader("User-Agent", std::string(value));
    } else if (name == "-T" || name == "--upload-file") {
      // Recorded apart from dataFile because "-d @path" also sets a path but defaults to POST,
      // whereas -T defaults to PUT.
      upload = true;
      dataFile = value;
    } else if (name == "--oauth2-bearer") {
      bearer = value;
    }
    return base::Ok();
  }

  // curl reads "@-", "-T -", "-T ." and "-F name=<-" from standard input; a stored request has
  // none to send.
  static bool readsStdin(std::string_view name, std::string_view value) {
    // --data-raw is left out of this list on purpose of meaning: its "@-" is the literal text, not
    // a request to read input.
    if (name == "-d" || name == "--data" || name == "--data-ascii" || name == "--data-binary" ||
        name == "--json") {
      return value == "@-";
    }
    if (name == "--data-urlencode") {
      // "name@file" reads the file, unless an "=" makes it "name=content".
      size_t at = value.find('@');
      // "name@-" and "@-" both have "-" after the @ and match. "a=b@-" contains "=", so it is
      // literal content and does not.
      return value.find('=') == std::string_view::npos && at != std::string_view::npos &&
             value.substr(at + 1) == "-";
    }
    if (name == "-T" || name == "--upload-file") return value == "-" || value == ".";
    // --form-string is not tested, since its values are literal and "name=@-" there is just text.
    if (name == "-F" || name == "--form") {
      size_t eq = value.find('=');
      if (eq == std::string_view::npos) return false;
      std::string_view content = value.substr(eq + 1);
      if (!content.starts_with('@') && !content.starts_with('<')) return false;
      content.remove_prefix(1);
      // Attributes are removed before the comparison, so "f=@-;type=text/plain" is still
      // recognised as standard input.
      content = content.substr(0, content.find(';'));
      return content == "-" || content == "\"-\"";
    }
    return false;
  }

  // Receives both one-letter and long flags, and silently ignores the ones that do not change the
  // request, such as -s or --compressed. Unknown options arrive here too.
  void flag(std::string_view name) {
    if (name == "-G" || name == "--get") get = true;
    if (name == "-I" || name == "--head") head = true;
  }

  // Joins the parts in command order with "&", as curl does: -d a=1 -d b=2 gives a=1&b=2. The
  // result serves as the body, or as query text when -G is given.
  std::string joinedData() const {
    std::vector<std::string> parts;
    for (const auto& p : data) parts.push_back(p.urlencode ? encodeDataPart(p.value) : p.value);
    return base::Join(parts, "&");
  }

  // request() uses this to choose between POST and GET. It must be asked after -G has moved the
  // data to the URL, because that step empties data.
  bool hasBody() const { return !data.empty() || !dataFile.empty() || !form.empty(); }

  // Picks one body kind by precedence: form fields, then a file, then inline data. It is not a
  // pure getter: for data that looks like JSON it may add a Content-Type row to headers, so
  // headers must be read after this call.
  domain::Body body() {
    domain::Body b;
    if (!form.empty()) {
      b.Type = domain::kBodyFormData;
      b.FormData.Fields = form;
      return b;
    }
    if (!dataFile.empty()) {
      b.Type = domain::kBodyBinary;
      b.BinaryFilePath = dataFile;
      return b;
    }
    if (data.empty()) {
      b.Type = domain::kBodyNone;
      return b;
    }
    const std::string joined = joinedData();
    const std::string contentType = base::ToLowerASCII(headerValue("Content-Type"));
    // Decides by content, for data whose Content-Type is missing or did not fit. It tries JSON,
    // then key=value pairs, then falls back to plain text.
    auto textOrForm = [&]() {
      std::string_view trimmed = base::TrimSpace(joined);
      // The first-character test limits JSON to objects and arrays. A body of 42 is valid JSON
      // too, but it goes on to the pair test, fails there for lack of "=", and ends as text.
      // Trimming serves the test only; the stored body keeps its whitespace.
      if ((trimmed.starts_with('{') || trimmed.starts_with('[')) && util::IsJSONBytes(joined)) {
        if (!hasHeader("Content-Type")) addHeader("Content-Type", "application/json");
        b.Type = domain::kBodyJSON;
        b.Data = joined;
      } else if (std::vector<domain::KeyValue> rows; parseURLEncoded(joined, &rows)) {
        b.Type = domain::kBodyURLEncoded;
        b.URLEncoded = std::move(rows);
      } else {
        b.Type = domain::kBodyText;
        b.Data = joined;
      }
    };
    // The type is searched as a lower-cased substring, so "application/vnd.api+json;
    // charset=utf-8" counts as JSON as well. Here the declared type wins, and the data is not
    // checked for valid JSON.
    if (json || contentType.find("json") != std::string::npos) {
      b.Type = domain::kBodyJSON;
      b.Data = joined;
    } else if (contentType.find("xml") != std::string::npos) {
      b.Type = domain::kBodyXML;
      b.Data = joined;
    } else if (contentType.find("x-www-form-urlencoded") != std::string::npos) {
      std::vector<domain::KeyValue> rows;
      // The header may claim form data while the content is something else, for example {"a":1}.
      // In that case the pairs cannot be read and the content decides; the header given by hand
      // stays as it is.
      if (parseURLEncoded(joined, &rows)) {
        b.Type = domain::kBodyURLEncoded;
        b.URLEncoded = std::move(rows);
      } else {
        textOrForm();
      }
    } else if (!contentType.empty()) {
      // Another explicit type is respected as it stands: the data is kept verbatim as text, even
      // if it would parse as JSON or pairs.
      b.Type = domain::kBodyText;
      b.Data = joined;
    } else {
      textOrForm();
    }
    return b;
  }

  // The order of steps matters. -G rewrites the URL and clears the data first, then the method is
  // derived from what is left, then the JSON headers and the body are settled, and only then are
  // the headers copied.
  domain::Request request(std::string url) {
    if (url.find("://") == std::string::npos && !url.starts_with("{{")) url = "http://" + url;
    if (get && !data.empty()) {
      url += url.find('?') == std::string::npos ? "?" : "&";
      url += joinedData();
      // The data now lives in the URL. Left here, it would be sent a second time as a body.
      data.clear();
    }
    std::string m = method;
    // Applies only if -X gave no method. -I comes before -T, and -T before the general body test,
    // because an upload also counts as a body and would otherwise turn into POST.
    if (m.empty()) {
      if (head) {
        m = "HEAD";
      } else if (upload) {
        m = "PUT";
      } else if (hasBody() && !get) {
        m = "POST";
      } else {
        m = "GET";
      }
    }
    // --json implies both headers in curl, but one given by hand keeps its value.
    if (json) {
      if (!hasHeader("Content-Type")) addHeader("Content-Type", "application/json");
      if (!hasHeader("Accept")) addHeader("Accept", "application/json");
    }
    domain::Request r = domain::NewHTTPRequest(std::string(domain::kNewRequestName));
    // spec and req refer into r, so what is written through them lands in the returned request.
    domain::HTTPRequestSpec& spec = *r.Spec.HTTP;
    spec.Method = m;
    spec.URL = url;
    domain::HTTPRequest& req = *spec.Request;
    // Must come before the headers are copied on the next line, because body() may still add a
    // Content-Type row; with the two lines swapped, that row would be missing from the request.
    req.Body = body();
    req.Headers = headers;
    size_t q = url.find('?');
    std::string_view u = url;
    req.QueryParams =
        domain::ParseQueryParams(q == std::string::npos ? std::string_view() : u.substr(q + 1));
    // Path parameters are looked for only in front of the "?". If there is none, q is npos and
    // substr keeps the whole URL.
    req.PathParams = domain::ParsePathParams(u.substr(0, q));
    // A header given by hand is what curl sends: -u and --oauth2-bearer give way to it.
    const bool own = hasHeader("Authorization");
    // If both -u and --oauth2-bearer were given, the user wins, as the request holds one
    // authentication type.
    if (user && !own) {
      req.Auth.Type = domain::kAuthBasic;
      req.Auth.BasicAuth = *user;
    } else if (!bearer.empty() && !own) {
      req.Auth.Type = domain::kAuthToken;
      req.Auth.TokenAuth = domain::TokenAuth{bearer};
    }
    r.SetDefaultValues();
    return r;
  }
};

}  // namespace

// A quick test of the beginning only; a text that passes can still be refused by ParseCurl, for
// example a bare "curl", which has no URL.
bool IsCurlCommand(std::string_view text) {
  std::string_view t = base::TrimSpace(text);
  if (!t.starts_with("curl")) return false;
  // Besides accepting the bare word, this keeps the t[4] access below within bounds.
  if (t.size() == 4) return true;
  char c = t[4];
  // The character after the name must end the word, so "curling" is not taken for a command. The
  // backslash allows a line continuation directly behind curl.
  return c == ' ' || c == '\t' || c == '\n' || c == '\\';
}

// Splits as a POSIX shell would for quotes and backslashes, without expanding variables or running
// anything. Quoted and unquoted stretches that touch form one word, so 'it'\''s' reads as it's. An
// unclosed quote fails the whole split.
base::Result<std::vector<std::string>> splitCurlArgs(std::string_view text) {
  std::string_view s = base::TrimSpace(text);
  std::vector<std::string> words;
  std::string word;
  // Tells "a word has begun" apart from "the word has characters". For -d '' the word is empty but
  // open, so it is still pushed; otherwise the option would lose its value and take the next word
  // instead.
  bool open = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (open) words.push_back(std::move(word));
      // A moved-from string has an unspecified content, so it is cleared before the next word
      // starts.
      word.clear();
      open = false;
    } else if (c == '\\') {
      // A continued line adds nothing and does not end the word: "ab", a backslash, a line break
      // and "cd" give "abcd". i moves to the last character of the break and the loop steps past
      // it. A backslash at the very end of the text is dropped.
      if (size_t n = LineBreak(s, i + 1)) {
        i += n;
      } else if (i + 1 < s.size()) {
        word += s[++i];
        open = true;
      }
    } else if (c == '^' && LineBreak(s, i + 1)) {
      i += LineBreak(s, i + 1);
    } else if (c == '\'') {
      // Nothing is escaped inside plain single quotes, so the next quote is the closing one and
      // the text between is taken unchanged.
      size_t close = s.find('\'', i + 1);
      if (close == std::string_view::npos) {
        return base::Fail("unterminated ' quote in curl command");
      }
      word += s.substr(i + 1, close - i - 1);
      open = true;
      i = close;
    } else if (c == '"') {
      auto close = readDoubleQuoted(s, i + 1, word);
      if (!close) return base::Fail(close.error());
      open = true;
      // Steps onto the closing quote, so the loop continues with the character after it, still
      // within the same word.
      i = *close;
    } else if (c == '$' && i + 1 < s.size() && s[i + 1] == '\'') {
      auto close = readANSIQuoted(s, i + 2, word);
      if (!close) return base::Fail(close.error());
      open = true;
      i = *close;
    } else {
      word += c;
      open = true;
    }
  }
  if (open) words.push_back(std::move(word));
  return words;
}

// Covers the three literal forms of --data-urlencode: "a&b" is escaped whole, "=a&b" is escaped
// without its leading "=", and "name=a&b" keeps the name as written and escapes only what follows
// the first "=".
std::string encodeDataPart(std::string_view part) {
  size_t eq = part.find('=');
  if (eq == std::string_view::npos) return base::QueryEscape(part);
  if (eq == 0) return base::QueryEscape(part.substr(1));
  return std::string(part.substr(0, eq)) + "=" + base::QueryEscape(part.substr(eq + 1));
}

// All or nothing: a single piece that is not a key=value pair makes it return false and leaves
// *rows untouched, which is why the rows are first built in a local vector. body() uses that
// answer to tell form data from plain text.
bool parseURLEncoded(std::string_view text, std::vector<domain::KeyValue>* rows) {
  std::vector<domain::KeyValue> out;
  for (const std::string& piece : base::Split(text, "&")) {
    // Doubled or trailing separators are tolerated: "a=1&&b=2&" gives two rows.
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    // A piece without "=" or with an empty key, such as "abc" or "=x", shows that the text is not
    // a list of pairs. An empty value as in "a=" is fine, and "a=b=c" gives the key a with the
    // value b=c.
    if (eq == std::string::npos || eq == 0) return false;
    auto unescape = [](std::string_view raw) {
      auto u = base::QueryUnescape(raw);
      // If the escapes cannot be decoded, the raw text is kept, so a bad escape does not by itself
      // reject the data.
      return u ? *u : std::string(raw);
    };
    domain::KeyValue row;
    row.ID = base::NewUUID();
    row.Key = unescape(std::string_view(piece).substr(0, eq));
    row.Value = unescape(std::string_view(piece).substr(eq + 1));
    row.Enable = true;
    out.push_back(std::move(row));
  }
  // Empty text, or text made only of separators, is not form data.
  if (out.empty()) return false;
  *rows = std::move(out);
  return true;
}

// Reads the words from left to right, with i running over whole words and moving one extra step
// when an option takes the next word as its value. It stops at the first error and never returns a
// partly filled request.
base::Result<domain::Request> ParseCurl(std::string_view text) {
  auto words = splitCurlArgs(text);
  if (!words) return base::Fail(words.error());
  // Compared after splitting, so the first word must be exactly curl; a path such as /usr/bin/curl
  // is refused.
  if (words->empty() || (*words)[0] != "curl") {
    return base::Fail("not a curl command: it must start with curl");
  }
  curlCommand cmd;
  std::string url;
  bool optionsEnded = false;
  const std::vector<std::string>& w = *words;
  for (size_t i = 1; i < w.size(); ++i) {
    const std::string& word = w[i];
    if (optionsEnded || !word.starts_with('-') || word == "-") {
      // The first non-empty URL wins, whether it came as a plain word or through --url; later ones
      // are ignored.
      if (url.empty() && !word.empty()) url = word;
      continue;
    }
    if (word == "--") {
      // After "--", words that begin with a dash are plain words too, so a URL may start with one.
      optionsEnded = true;
      continue;
    }
    if (word.starts_with("--")) {
      auto resolved = resolveLongOption(word);
      if (!resolved) return base::Fail(resolved.error());
      const std::string_view name = *resolved;
      if (!takesValue(name)) {
        cmd.flag(name);
        continue;
      }
      // The message shows the word as typed, not the resolved name, so that the user can find it
      // in the command.
      if (i + 1 >= w.size()) return base::Fail(base::Sprintf("curl option %s needs a value", word));
      // The next word is taken whatever it looks like, even if it begins with a dash. In "-H x
      // --data --y", the text --y is the data and not another option.
      const std::string& value = w[++i];
      if (name == "--url") {
        if (url.empty()) url = value;
      } else {
        TAVLEN_TRY(cmd.option(name, value));
      }
      continue;
    }
    // One word may bundle several letters. In "-sSXPOST", s and S are flags, then X takes a value
    // and the rest of the word, "POST", becomes that value.
    for (size_t j = 1; j < word.size(); ++j) {
      const std::string letter = std::string("-") + word[j];
      if (kValueLetters.find(word[j]) == std::string_view::npos) {
        cmd.flag(letter);
        continue;
      }
      std::string value;
      if (j + 1 < word.size()) {
        value = word.substr(j + 1);
      } else if (i + 1 < w.size()) {
        value = w[++i];
      } else {
        return base::Fail(base::Sprintf("curl option %s needs a value", letter));
      }
      TAVLEN_TRY(cmd.option(letter, value));
      // The rest of the word was the value; without leaving the loop, its characters would be read
      // as further option letters.
      break;
    }
  }
  // Can only be decided after the last word, because the URL may stand anywhere in the command.
  if (url.empty()) return base::Fail("curl command has no URL");
  return cmd.request(url);
}

}  // namespace tavlen::importer
