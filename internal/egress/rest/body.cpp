#include "internal/egress/rest/body.hpp"

#include "base/encoding.hpp"
#include "base/file.hpp"
#include "base/strings.hpp"
#include "base/url.hpp"

namespace tavlen::egress::rest {
namespace {

base::Result<std::string> ReadBodyFile(const BodyFiles* files, const std::string& path) {
  if (!files) return base::Fail(NotChosenError(path));
  return files->Read(path);
}

std::string EscapeQuotes(std::string_view s) {
  return base::ReplaceAll(base::ReplaceAll(s, "\\", "\\\\"), "\"", "\\\"");
}

void AddPart(std::string& out, std::string_view boundary, bool first,
             const std::vector<std::pair<std::string, std::string>>& headers,
             std::string_view content) {
  out += first ? "--" : "\r\n--";
  out += boundary;
  out += "\r\n";
  for (const auto& [name, value] : headers) {
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  }
  out += "\r\n";
  out += content;
}

}  // namespace

std::string RandomBoundary() {
  unsigned char bytes[30];
  base::RandomBytes(bytes, sizeof bytes);
  return base::HexEncode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

base::Result<std::string> MultipartBody(const domain::FormData& form, std::string_view boundary,
                                        const BodyFiles* files) {
  std::string out;
  bool first = true;
  for (const domain::FormField& field : form.Fields) {
    if (!field.Enable) continue;
    if (field.Type == domain::kFormFieldText) {
      AddPart(out, boundary, first,
              {{"Content-Disposition", "form-data; name=\"" + EscapeQuotes(field.Key) + "\""}},
              field.Value);
      first = false;
    } else if (field.Type == domain::kFormFieldFile) {
      for (const std::string& path : field.Files) {
        auto data = ReadBodyFile(files, path);
        if (!data) return base::Fail(data.error());
        AddPart(out, boundary, first,
                {{"Content-Disposition", "form-data; name=\"" + EscapeQuotes(field.Key) +
                                             "\"; filename=\"" +
                                             EscapeQuotes(base::BaseName(path)) + "\""},
                 {"Content-Type", "application/octet-stream"}},
                *data);
        first = false;
      }
    }
  }
  out += "\r\n--";
  out += boundary;
  out += "--\r\n";
  return out;
}

base::Status applyBody(const domain::HTTPRequest& request, OutgoingRequest& out,
                       const BodyFiles* files) {
  const domain::Body& body = request.Body;
  const std::string& type = body.Type;
  if (type == domain::kBodyJSON || type == domain::kBodyText || type == domain::kBodyXML) {
    if (!body.Data.empty()) out.Body = body.Data;
  } else if (type == domain::kBodyBinary) {
    if (body.BinaryFilePath.empty()) return base::Ok();
    auto data = ReadBodyFile(files, body.BinaryFilePath);
    if (!data) return base::Fail(data.error());
    // The request's own Content-Type wins: a second one leaves the server to guess.
    if (!out.Header.Has("Content-Type")) {
      out.Header.Add("Content-Type", "application/octet-stream");
    }
    out.Header.Add("Content-Disposition",
                   "attachment; filename=" + base::BaseName(body.BinaryFilePath));
    out.Header.Add("Content-Transfer-Encoding", "binary");
    out.Header.Add("Connection", "Keep-Alive");
    out.Header.Add("Content-Length", std::to_string(data->size()));
    out.Body = std::move(*data);
  } else if (type == domain::kBodyFormData) {
    if (body.FormData.Fields.empty()) return base::Ok();
    const std::string boundary = RandomBoundary();
    auto data = MultipartBody(body.FormData, boundary, files);
    if (!data) return base::Fail(data.error());
    out.Header.Set("Content-Type", "multipart/form-data; boundary=" + boundary);
    out.Header.Add("Connection", "Keep-Alive");
    out.Header.Add("Content-Length", std::to_string(data->size()));
    out.Body = std::move(*data);
  } else if (type == domain::kBodyURLEncoded) {
    if (body.URLEncoded.empty()) return base::Ok();
    base::UrlValues values;
    for (const domain::KeyValue& row : body.URLEncoded) {
      if (row.Enable) values[row.Key].push_back(row.Value);
    }
    out.Body = base::EncodeQuery(values);
    out.Header.Set("Content-Type", "application/x-www-form-urlencoded");
  }
  return base::Ok();
}

}  // namespace tavlen::egress::rest
