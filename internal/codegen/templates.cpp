// The snippet templates. Every value of the request reaches the code through its target's
// literal writer only: the values come from shared workspaces and captured traffic, and a pasted
// snippet must never run what a value holds.
#include "internal/codegen/service.hpp"

namespace tavlen::codegen {
namespace {

// Options are written separator first (" \" and a new line before each), so the last line never
// ends in a backslash.
// A form body brings its own content type, as in the send: the request's own is left out.
constexpr std::string_view kCurlTemplate = R"TPL(
{{- $b := .Request.Body -}}
{{- if eq .Method "HEAD" -}}
curl --head {{ curlURL .URL }}
{{- else -}}
curl -X {{ shellQuote .Method }} {{ curlURL .URL }}
{{- end }}
{{- $form := or (eq $b.Type "formData") (eq $b.Type "urlencoded") }}
{{- range $i, $h := .Request.Headers }}{{ if and $h.Enable (not (and $form (eq (lower $h.Key) "content-type"))) }} \
  -H {{ if $h.Value }}{{ shellQuote $h.Key ": " $h.Value }}{{ else }}{{ shellQuote $h.Key ";" }}{{ end }}{{ end }}{{ end }}
{{- if or (eq $b.Type "json") (eq $b.Type "text") }} \
  --data-raw {{ shellQuote $b.Data }}
{{- else if eq $b.Type "formData" }}
{{- range $i, $f := $b.FormData.Fields }}{{ if $f.Enable }}
{{- if eq $f.Type "file" }}
{{- if eq (len $f.Files) 1 }} \
  -F {{ shellQuote $f.Key "=" (curlFormFile (index $f.Files 0)) }}
{{- else }}{{ range $j, $p := $f.Files }} \
  -F {{ shellQuote $f.Key "[]=" (curlFormFile $p) }}{{ end }}{{ end }}
{{- else }} \
  --form-string {{ shellQuote $f.Key "=" $f.Value }}
{{- end }}{{ end }}{{ end }}
{{- else if eq $b.Type "binary" }} \
  --data-binary {{ shellQuote "@" $b.BinaryFilePath }}
{{- else if eq $b.Type "urlencoded" }}
{{- range $i, $e := $b.URLEncoded }}{{ if $e.Enable }} \
  {{ if $e.Key }}--data-urlencode {{ shellQuote (queryEscape $e.Key) "=" $e.Value }}{{ else }}--data-raw {{ shellQuote "=" (queryEscape $e.Value) }}{{ end }}{{ end }}{{ end }}
{{- end }}
)TPL";

// Form parts go out in order and as multipart even without a file: each is a (name, file) pair,
// a text part with no file name. Body text is sent as written, parsed by nothing.
constexpr std::string_view kPythonTemplate = R"TPL(
{{- $b := .Request.Body -}}
{{- $hs := mapHeaders .Request.Headers $b.Type -}}
import requests

url = {{ pyString .URL }}
headers = {
{{- range $i, $h := $hs }}
    {{ pyString $h.Key }}: {{ pyString $h.Value }}{{ if not (last $i $hs) }},{{ end }}
{{- end }}
}
{{- if or (eq $b.Type "json") (eq $b.Type "text") }}
payload = {{ pyString $b.Data }}

response = requests.request({{ pyString .Method }}, url, headers=headers, data=payload.encode("utf-8"))
{{- else if eq $b.Type "formData" }}
files = [
{{- range $i, $f := $b.FormData.Fields }}{{ if $f.Enable }}
{{- if eq $f.Type "file" }}{{ range $j, $p := $f.Files }}
    ({{ pyString $f.Key }}, open({{ pyString $p }}, "rb")),
{{- end }}{{ else }}
    ({{ pyString $f.Key }}, (None, {{ pyString $f.Value }})),
{{- end }}{{ end }}{{ end }}
]

response = requests.request({{ pyString .Method }}, url, headers=headers, files=files)
{{- else if eq $b.Type "binary" }}
with open({{ pyString $b.BinaryFilePath }}, "rb") as f:
    payload = f.read()

response = requests.request({{ pyString .Method }}, url, headers=headers, data=payload)
{{- else if eq $b.Type "urlencoded" }}
payload = [
{{- range $i, $e := $b.URLEncoded }}{{ if $e.Enable }}
    ({{ pyString $e.Key }}, {{ pyString $e.Value }}),
{{- end }}{{ end }}
]

response = requests.request({{ pyString .Method }}, url, headers=headers, data=payload)
{{- else }}

response = requests.request({{ pyString .Method }}, url, headers=headers)
{{- end }}

print(response.status_code)
print(response.text)
)TPL";

constexpr std::string_view kGolangTemplate = R"TPL(
{{- $b := .Request.Body -}}
package main

import (
{{- if eq $b.Type "formData" }}
	"bytes"
{{- end }}
	"fmt"
	"io"
{{- if eq $b.Type "formData" }}
	"mime/multipart"
{{- end }}
	"net/http"
{{- if eq $b.Type "urlencoded" }}
	"net/url"
{{- end }}
{{- if or (eq $b.Type "formData") (eq $b.Type "binary") }}
	"os"
{{- end }}
{{- if eq $b.Type "formData" }}
	"path/filepath"
{{- end }}
{{- if or (eq $b.Type "json") (eq $b.Type "text") (eq $b.Type "urlencoded") }}
	"strings"
{{- end }}
)

func main() {
	target := {{ goString .URL }}
{{- if or (eq $b.Type "json") (eq $b.Type "text") }}
	payload := strings.NewReader({{ goString $b.Data }})
{{- else if eq $b.Type "formData" }}
	payload := &bytes.Buffer{}
	writer := multipart.NewWriter(payload)
{{- range $i, $f := $b.FormData.Fields }}{{ if $f.Enable }}
{{- if eq $f.Type "file" }}{{ range $j, $p := $f.Files }}
	if err := addFile(writer, {{ goString $f.Key }}, {{ goString $p }}); err != nil {
		fmt.Println(err)
		return
	}
{{- end }}{{ else }}
	if err := writer.WriteField({{ goString $f.Key }}, {{ goString $f.Value }}); err != nil {
		fmt.Println(err)
		return
	}
{{- end }}{{ end }}{{ end }}
	if err := writer.Close(); err != nil {
		fmt.Println(err)
		return
	}
{{- else if eq $b.Type "urlencoded" }}
	form := url.Values{}
{{- range $i, $e := $b.URLEncoded }}{{ if $e.Enable }}
	form.Add({{ goString $e.Key }}, {{ goString $e.Value }})
{{- end }}{{ end }}
	payload := strings.NewReader(form.Encode())
{{- else if eq $b.Type "binary" }}
	payload, err := os.Open({{ goString $b.BinaryFilePath }})
	if err != nil {
		fmt.Println(err)
		return
	}
	defer payload.Close()
{{- end }}

{{- $body := or (eq $b.Type "json") (eq $b.Type "text") (eq $b.Type "formData") (eq $b.Type "urlencoded") (eq $b.Type "binary") }}

	req, err := http.NewRequest({{ goString .Method }}, target, {{ if $body }}payload{{ else }}nil{{ end }})
	if err != nil {
		fmt.Println(err)
		return
	}
{{- range $i, $h := .Request.Headers }}{{ if $h.Enable }}
	req.Header.Add({{ goString $h.Key }}, {{ goString $h.Value }})
{{- end }}{{ end }}
{{- if eq $b.Type "formData" }}
	req.Header.Set("Content-Type", writer.FormDataContentType())
{{- else if eq $b.Type "urlencoded" }}
	req.Header.Set("Content-Type", "application/x-www-form-urlencoded")
{{- end }}

	res, err := http.DefaultClient.Do(req)
	if err != nil {
		fmt.Println(err)
		return
	}
	defer res.Body.Close()

	body, err := io.ReadAll(res.Body)
	if err != nil {
		fmt.Println(err)
		return
	}
	fmt.Println(res.StatusCode)
	fmt.Println(string(body))
}
{{- if eq $b.Type "formData" }}

func addFile(w *multipart.Writer, field, path string) error {
	f, err := os.Open(path)
	if err != nil {
		return err
	}
	defer f.Close()
	part, err := w.CreateFormFile(field, filepath.Base(path))
	if err != nil {
		return err
	}
	_, err = io.Copy(part, f)
	return err
}
{{- end }}
)TPL";

// Body text is sent as written: axios would otherwise parse or re-encode JSON text. A URL-encoded
// body goes as text with the send's own content type (axios adds a charset to URLSearchParams).
constexpr std::string_view kAxiosTemplate = R"TPL(
{{- $b := .Request.Body -}}
{{- $hs := mapHeaders .Request.Headers $b.Type -}}
const axios = require("axios");
{{- if eq $b.Type "formData" }}
const FormData = require("form-data");
{{- end }}
{{- if or (eq $b.Type "formData") (eq $b.Type "binary") }}
const fs = require("fs");
{{- end }}
{{- if eq $b.Type "formData" }}

const form = new FormData();
{{- range $i, $f := $b.FormData.Fields }}{{ if $f.Enable }}
{{- if eq $f.Type "file" }}{{ range $j, $p := $f.Files }}
form.append({{ jsString $f.Key }}, fs.createReadStream({{ jsString $p }}));
{{- end }}{{ else }}
form.append({{ jsString $f.Key }}, {{ jsString $f.Value }});
{{- end }}{{ end }}{{ end }}
{{- end }}

axios({
  method: {{ jsString .Method }},
  url: {{ jsString .URL }},
  headers: {
{{- range $i, $h := $hs }}
    {{ jsString $h.Key }}: {{ jsString $h.Value }}{{ if or (not (last $i $hs)) (eq $b.Type "formData") (eq $b.Type "urlencoded") }},{{ end }}
{{- end }}
{{- if eq $b.Type "formData" }}
    ...form.getHeaders(),
{{- else if eq $b.Type "urlencoded" }}
    "Content-Type": "application/x-www-form-urlencoded",
{{- end }}
  },
{{- if eq $b.Type "json" }}
  data: {{ jsString $b.Data }},
  transformRequest: [(data) => data],
{{- else if eq $b.Type "text" }}
  data: {{ jsString $b.Data }},
{{- else if eq $b.Type "formData" }}
  data: form,
{{- else if eq $b.Type "urlencoded" }}
  data: new URLSearchParams([
{{- range $i, $e := $b.URLEncoded }}{{ if $e.Enable }}
    [{{ jsString $e.Key }}, {{ jsString $e.Value }}]{{ if not (last $i $b.URLEncoded) }},{{ end }}
{{- end }}{{ end }}
  ]).toString(),
{{- else if eq $b.Type "binary" }}
  data: fs.readFileSync({{ jsString $b.BinaryFilePath }}),
{{- end }}
})
  .then((response) => {
    console.log(response.status);
    console.log(response.data);
  })
  .catch((error) => {
    console.error(error.message);
  });
)TPL";

// Headers are a list of pairs, so repeated names all go out; the form bodies set their own
// content type, as the send does.
constexpr std::string_view kNodeFetchTemplate = R"TPL(
{{- $b := .Request.Body -}}
{{- if or (eq $b.Type "formData") (eq $b.Type "binary") -}}
const fs = require("fs");
{{- end }}
{{- if eq $b.Type "formData" }}
const path = require("path");

const form = new FormData();
{{- range $i, $f := $b.FormData.Fields }}{{ if $f.Enable }}
{{- if eq $f.Type "file" }}{{ range $j, $p := $f.Files }}
form.append({{ jsString $f.Key }}, new Blob([fs.readFileSync({{ jsString $p }})]), path.basename({{ jsString $p }}));
{{- end }}{{ else }}
form.append({{ jsString $f.Key }}, {{ jsString $f.Value }});
{{- end }}{{ end }}{{ end }}
{{- end }}

const headers = new Headers([
{{- range $i, $h := .Request.Headers }}{{ if $h.Enable }}
  [{{ jsString $h.Key }}, {{ jsString $h.Value }}],
{{- end }}{{ end }}
]);
{{- if eq $b.Type "urlencoded" }}
headers.set("Content-Type", "application/x-www-form-urlencoded");
{{- else if eq $b.Type "formData" }}
headers.delete("Content-Type");
{{- end }}

fetch({{ jsString .URL }}, {
  method: {{ jsString .Method }},
  headers,
{{- if or (eq $b.Type "json") (eq $b.Type "text") }}
  body: {{ jsString $b.Data }},
{{- else if eq $b.Type "formData" }}
  body: form,
{{- else if eq $b.Type "urlencoded" }}
  body: new URLSearchParams([
{{- range $i, $e := $b.URLEncoded }}{{ if $e.Enable }}
    [{{ jsString $e.Key }}, {{ jsString $e.Value }}]{{ if not (last $i $b.URLEncoded) }},{{ end }}
{{- end }}{{ end }}
  ]).toString(),
{{- else if eq $b.Type "binary" }}
  body: fs.readFileSync({{ jsString $b.BinaryFilePath }}),
{{- end }}
})
  .then(async (response) => {
    console.log(response.status);
    console.log(await response.text());
  })
  .catch((error) => {
    console.error(error);
  });
)TPL";

constexpr std::string_view kDotNetTemplate = R"TPL(
{{- $b := .Request.Body -}}
using System;
{{- if eq $b.Type "urlencoded" }}
using System.Collections.Generic;
{{- end }}
{{- if or (eq $b.Type "formData") (eq $b.Type "binary") }}
using System.IO;
{{- end }}
using System.Net.Http;
using System.Net.Http.Headers;
using System.Text;
using System.Threading.Tasks;

class Program
{
    static readonly HttpClient client = new HttpClient();

    static async Task Main()
    {
        var request = new HttpRequestMessage(new HttpMethod({{ csString .Method }}), {{ csString .URL }});
{{- range $i, $h := .Request.Headers }}{{ if $h.Enable }}
        request.Headers.TryAddWithoutValidation({{ csString $h.Key }}, {{ csString $h.Value }});
{{- end }}{{ end }}
{{- if eq $b.Type "json" }}
        request.Content = new StringContent({{ csString $b.Data }}, Encoding.UTF8, "application/json");
{{- else if eq $b.Type "text" }}
        request.Content = new StringContent({{ csString $b.Data }}, Encoding.UTF8, "text/plain");
{{- else if eq $b.Type "formData" }}
        var content = new MultipartFormDataContent();
{{- range $i, $f := $b.FormData.Fields }}{{ if $f.Enable }}
{{- if eq $f.Type "file" }}{{ range $j, $p := $f.Files }}
        content.Add(new StreamContent(File.OpenRead({{ csString $p }})), {{ csString $f.Key }}, Path.GetFileName({{ csString $p }}));
{{- end }}{{ else }}
        content.Add(new StringContent({{ csString $f.Value }}), {{ csString $f.Key }});
{{- end }}{{ end }}{{ end }}
        request.Content = content;
{{- else if eq $b.Type "urlencoded" }}
        request.Content = new FormUrlEncodedContent(new[]
        {
{{- range $i, $e := $b.URLEncoded }}{{ if $e.Enable }}
            new KeyValuePair<string, string>({{ csString $e.Key }}, {{ csString $e.Value }}){{ if not (last $i $b.URLEncoded) }},{{ end }}
{{- end }}{{ end }}
        });
{{- else if eq $b.Type "binary" }}
        request.Content = new ByteArrayContent(File.ReadAllBytes({{ csString $b.BinaryFilePath }}));
        request.Content.Headers.ContentType = new MediaTypeHeaderValue("application/octet-stream");
{{- end }}

        var response = await client.SendAsync(request);
        Console.WriteLine((int)response.StatusCode);
        Console.WriteLine(await response.Content.ReadAsStringAsync());
    }
}
)TPL";

// The first header of a name replaces the library's own default; later ones are added, so that
// repeated headers all go out.
constexpr std::string_view kRubyNetTemplate = R"TPL(
{{- $b := .Request.Body -}}
require "net/http"
require "uri"

uri = URI({{ rubyString .URL }})
http = Net::HTTP.new(uri.host, uri.port)
http.use_ssl = uri.scheme == "https"

{{- $body := or (eq $b.Type "json") (eq $b.Type "text") (eq $b.Type "formData") (eq $b.Type "urlencoded") (eq $b.Type "binary") }}

request = Net::HTTPGenericRequest.new({{ rubyString (upper .Method) }}, {{ if $body }}true{{ else }}false{{ end }}, {{ if eq (upper .Method) "HEAD" }}false{{ else }}true{{ end }}, uri.request_uri)
{{- if eq $b.Type "json" }}
request["Content-Type"] = "application/json"
{{- else if eq $b.Type "text" }}
request["Content-Type"] = "text/plain"
{{- else if eq $b.Type "binary" }}
request["Content-Type"] = "application/octet-stream"
{{- end }}
{{- range $i, $h := markRepeats .Request.Headers }}
{{- if $h.Repeat }}
request.add_field({{ rubyString $h.Key }}, {{ rubyString $h.Value }})
{{- else }}
request[{{ rubyString $h.Key }}] = {{ rubyString $h.Value }}
{{- end }}{{ end }}
{{- if or (eq $b.Type "json") (eq $b.Type "text") }}
request.body = {{ rubyString $b.Data }}
{{- else if eq $b.Type "formData" }}
request.set_form([
{{- range $i, $f := $b.FormData.Fields }}{{ if $f.Enable }}
{{- if eq $f.Type "file" }}{{ range $j, $p := $f.Files }}
  [{{ rubyString $f.Key }}, File.open({{ rubyString $p }})],
{{- end }}{{ else }}
  [{{ rubyString $f.Key }}, {{ rubyString $f.Value }}],
{{- end }}{{ end }}{{ end }}
], "multipart/form-data")
{{- else if eq $b.Type "urlencoded" }}
request.set_form_data([
{{- range $i, $e := $b.URLEncoded }}{{ if $e.Enable }}
  [{{ rubyString $e.Key }}, {{ rubyString $e.Value }}]{{ if not (last $i $b.URLEncoded) }},{{ end }}
{{- end }}{{ end }}
])
{{- else if eq $b.Type "binary" }}
request.body = File.binread({{ rubyString $b.BinaryFilePath }})
{{- end }}

response = http.request(request)
puts response.code
puts response.body
)TPL";

constexpr std::string_view kJavaOkHttpTemplate = R"TPL(
{{- $b := .Request.Body -}}
{{- if or (eq $b.Type "formData") (eq $b.Type "binary") -}}
import java.io.File;
{{ end -}}
import java.io.IOException;
import okhttp3.*;

public class Main {
    public static void main(String[] args) {
        OkHttpClient client = new OkHttpClient();
{{- if eq $b.Type "json" }}
        RequestBody body = RequestBody.create({{ javaString $b.Data }}, MediaType.parse("application/json"));
{{- else if eq $b.Type "text" }}
        RequestBody body = RequestBody.create({{ javaString $b.Data }}, MediaType.parse("text/plain"));
{{- else if eq $b.Type "formData" }}
        RequestBody body = new MultipartBody.Builder()
                .setType(MultipartBody.FORM)
{{- range $i, $f := $b.FormData.Fields }}{{ if $f.Enable }}
{{- if eq $f.Type "file" }}{{ range $j, $p := $f.Files }}
                .addFormDataPart({{ javaString $f.Key }}, new File({{ javaString $p }}).getName(),
                        RequestBody.create(new File({{ javaString $p }}), MediaType.parse("application/octet-stream")))
{{- end }}{{ else }}
                .addFormDataPart({{ javaString $f.Key }}, {{ javaString $f.Value }})
{{- end }}{{ end }}{{ end }}
                .build();
{{- else if eq $b.Type "urlencoded" }}
        RequestBody body = new FormBody.Builder()
{{- range $i, $e := $b.URLEncoded }}{{ if $e.Enable }}
                .add({{ javaString $e.Key }}, {{ javaString $e.Value }})
{{- end }}{{ end }}
                .build();
{{- else if eq $b.Type "binary" }}
        RequestBody body = RequestBody.create(new File({{ javaString $b.BinaryFilePath }}), MediaType.parse("application/octet-stream"));
{{- else }}
        RequestBody body = null;
{{- end }}

        Request request = new Request.Builder()
                .url({{ javaString .URL }})
                .method({{ javaString .Method }}, body)
{{- range $i, $h := .Request.Headers }}{{ if $h.Enable }}
                .addHeader({{ javaString $h.Key }}, {{ javaString $h.Value }})
{{- end }}{{ end }}
                .build();

        client.newCall(request).enqueue(new Callback() {
            @Override
            public void onFailure(Call call, IOException e) {
                e.printStackTrace();
            }

            @Override
            public void onResponse(Call call, Response response) throws IOException {
                System.out.println(response.code());
                System.out.println(response.body().string());
            }
        });
    }
}
)TPL";

}  // namespace

std::string_view TemplateFor(std::string_view key) {
  if (key == codegen::kCurl) return kCurlTemplate;
  if (key == codegen::kPython) return kPythonTemplate;
  if (key == codegen::kGolang) return kGolangTemplate;
  if (key == codegen::kAxios) return kAxiosTemplate;
  if (key == codegen::kNodeFetch) return kNodeFetchTemplate;
  if (key == codegen::kDotNet) return kDotNetTemplate;
  if (key == codegen::kRubyNet) return kRubyNetTemplate;
  if (key == codegen::kJavaOkHttp) return kJavaOkHttpTemplate;
  return {};
}

}  // namespace tavlen::codegen
