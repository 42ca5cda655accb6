/*
 * Draws a DrawList of indexed triangles to a window with OpenGL. NewRenderer picks a format and
 * present mode, then builds the program, the two atlas textures and the uniform buffer;
 * UpdateAtlas and UpdateAtlasRegion refresh the textures and ResizeLogical the sizes. Each frame
 * goes through render, which clears, uploads vertices and indices, issues clipped draws, and
 * presents. With kept frames it draws into an offscreen texture first and copies that to the
 * window, so that a later frame can redraw only a damaged part. The GL work relies on the
 * surface's context being current, and Destroy ends the object's use.
 */
#include "zelk/render/renderer.hpp"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "base/format.hpp"
#include "zelk/render/scissor.hpp"

namespace zelk::render {
namespace {

// Every branch of the fragment stage returns colour premultiplied by its alpha, and blending adds
// source × 1. Flat and mono output blends exactly as straight alpha would; colour-page texels are
// premultiplied already, and multiplying them by their alpha a second time darkened image edges.
constexpr const char* kVertexShader = R"(#version 330 core
layout(std140) uniform Uniforms {
  vec4 screen;
};
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 color;
layout(location = 3) in float page;
out vec2 vUV;
out vec4 vColor;
flat out float vPage;
void main() {
  gl_Position = vec4(position.x / screen.x * 2.0 - 1.0, 1.0 - position.y / screen.y * 2.0, 0.0, 1.0);
  vUV = uv;
  vColor = color;
  vPage = page;
}
)";

// The page value selects the branch: below 0.5 flat, below 1.5 mono coverage, above that a colour
// texel; a negative u also means flat. For colour (1, 0, 0, 0.5) and coverage 0.5 the mono branch
// gives a = 0.25 and writes (0.25, 0, 0, 0.25).
constexpr const char* kFragmentShader = R"(#version 330 core
uniform sampler2D monoTex;
uniform sampler2D colorTex;
in vec2 vUV;
in vec4 vColor;
flat in float vPage;
out vec4 fragColor;
void main() {
  vec2 st = clamp(vUV, 0.0, 1.0);
  // Both pages are sampled before any branch, in uniform control flow.
  float coverage = texture(monoTex, st).r;
  vec4 texel = texture(colorTex, st);
  if (vUV.x < 0.0 || vPage < 0.5) {
    fragColor = vec4(vColor.rgb * vColor.a, vColor.a);
  } else if (vPage < 1.5) {
    float a = vColor.a * coverage;
    fragColor = vec4(vColor.rgb * a, a);
  } else {
    fragColor = texel * vColor.a;
  }
}
)";

constexpr int kMonoUnit = 0;
constexpr int kColorUnit = 1;
// createPipeline ties the Uniforms block to this binding point and render attaches the buffer to
// it, so both have to use the same number.
constexpr GLuint kUniformBinding = 0;

std::string glErrorName(GLenum e) {
  switch (e) {
    case GL_INVALID_ENUM:
      return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
      return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
      return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
      return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY:
      return "GL_OUT_OF_MEMORY";
    default:
      return base::Sprintf("GL error 0x%x", e);
  }
}

// Forgets errors left by earlier calls, so that the next check blames the right operation.
void drainErrors() {
  // The cap of 16 keeps the loop finite if glGetError goes on returning errors, as it can without
  // a current context.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; i++) {
  }
}

// Call drainErrors before the operation, or an older error is blamed on it. GL may hold several
// errors: the first is reported and the rest are dropped so they do not leak into the next check.
base::Status checkGL(std::string_view what) {
  const GLenum e = glGetError();
  if (e == GL_NO_ERROR) return base::Ok();
  drainErrors();
  return base::Fail(base::Sprintf("render: %s: %s", what, glErrorName(e)));
}

// On success the caller owns the shader name; on a compile error the shader is deleted after its
// log is read, since the log goes with it.
base::Result<GLuint> compileStage(GLenum stage, const char* source, std::string_view name) {
  const GLuint shader = glCreateShader(stage);
  if (shader == 0) return base::Fail(base::Sprintf("render: create %s shader failed", name));
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    std::array<char, 2048> log{};
    glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
    glDeleteShader(shader);
    return base::Fail(base::Sprintf("render: compile ui.glsl %s stage: %s", name, log.data()));
  }
  return shader;
}

// Default-framebuffer formats in WebGPU's naming, which pickFormat reads: the colour channels'
// sizes, and an sRGB twin when the framebuffer can encode sRGB (GL_FRAMEBUFFER_SRGB switches
// between the two).
std::vector<std::string> surfaceFormats() {
  // The zeros and GL_LINEAR are what remains if a query fails, so a failed colour size query ends
  // in the empty list that NewRenderer reports as an error.
  GLint red = 0, green = 0, blue = 0, alpha = 0, encoding = GL_LINEAR;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT,
                                        GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, &red);
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT,
                                        GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE, &green);
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT,
                                        GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE, &blue);
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT,
                                        GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &alpha);
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT,
                                        GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING, &encoding);
  drainErrors();
  if (red <= 0 || green <= 0 || blue <= 0) return {};
  // An absent alpha channel still counts as rgba8unorm. Other sizes are spelled out, so 10-bit
  // colour with 2-bit alpha becomes r10g10b10a2unorm.
  std::string name = (red == 8 && green == 8 && blue == 8 && (alpha == 8 || alpha == 0))
                         ? "rgba8unorm"
                         : base::Sprintf("r%dg%db%da%dunorm", red, green, blue, alpha);
  if (encoding == GL_SRGB) return {name + "-srgb", name};
  return {name};
}

struct PageView {
  std::span<const uint8_t> pixels;
  PageSize size;
};

// One blank texel stands in for a page until the window has an atlas.
constexpr std::array<uint8_t, 4> kBlankTexel{};

PageView monoPage(const AtlasSource* atlas) {
  if (atlas == nullptr) return {std::span<const uint8_t>(kBlankTexel.data(), 1), {1, 1}};
  return {atlas->MonoPixels(), atlas->MonoSize()};
}

PageView colorPage(const AtlasSource* atlas) {
  if (atlas == nullptr) return {std::span<const uint8_t>(kBlankTexel.data(), 4), {1, 1}};
  return {atlas->ColorPixels(), atlas->ColorSize()};
}

// Creates a texture of a whole page; on failure nothing is left behind.
base::Result<GLuint> createPageTexture(std::string_view label, const PageView& page,
                                       int bytesPerPixel, GLint internalFormat, GLenum format) {
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  const PageSize s = page.size;
  if (s.W <= 0 || s.H <= 0 || s.W > maxSize || s.H > maxSize) {
    return base::Fail(base::Sprintf("render: %s page %dx%d does not fit a texture (largest %d)",
                                    label, s.W, s.H, maxSize));
  }
  // Widened before multiplying, so large pages do not overflow int. glTexImage2D takes no length,
  // and the comparison below keeps it from reading past the span.
  const size_t want = static_cast<size_t>(s.W) * static_cast<size_t>(s.H) * bytesPerPixel;
  if (page.pixels.size() < want) {
    return base::Fail(base::Sprintf("render: %s page %dx%d has %d bytes, want %d", label, s.W, s.H,
                                    page.pixels.size(), want));
  }
  drainErrors();
  GLuint tex = 0;
  glGenTextures(1, &tex);
  // The mono unit serves as scratch for both pages; render binds each texture to its own unit
  // before drawing.
  glActiveTexture(GL_TEXTURE0 + kMonoUnit);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  // With one level declared the texture is complete, which the sampler's mipmap filter requires;
  // otherwise it would sample as black.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  // The default alignment of 4 would read a mono row of 3 pixels as 4 bytes and skew the picture.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, s.W, s.H, 0, format, GL_UNSIGNED_BYTE,
               page.pixels.data());
  if (auto st = checkGL(base::Sprintf("create %s texture %dx%d", label, s.W, s.H)); !st) {
    glDeleteTextures(1, &tex);
    return base::Fail(st.error());
  }
  return tex;
}

}  // namespace

// Written as a negated comparison so that not-a-number also takes the fallback of 1, along with
// zero and negative sizes. 1600 pixels over 800 points give 2.
float dpiScale(int pixels, float logical) {
  if (!(logical > 0)) return 1;
  return static_cast<float>(pixels) / logical;
}

// Takes the first format without an sRGB suffix: from rgba8unorm-srgb and rgba8unorm it takes the
// second. If each one is sRGB the first is used, and an empty list gives an empty string.
std::string pickFormat(const std::vector<std::string>& formats) {
  for (const std::string& f : formats) {
    if (f.size() < 4 || !f.ends_with("srgb")) return f;
  }
  return formats.empty() ? std::string() : formats.front();
}

PresentMode pickPresentMode(const std::vector<PresentMode>& modes) {
  if (std::find(modes.begin(), modes.end(), PresentMode::Fifo) != modes.end()) {
    return PresentMode::Fifo;
  }
  return modes.empty() ? PresentMode::Fifo : modes.front();
}

int swapInterval(PresentMode mode) {
  switch (mode) {
    case PresentMode::Immediate:
    case PresentMode::Mailbox:
      return 0;
    default:
      return 1;
  }
}

// Mono pixels take 1 byte and colour pixels 4, so a 3 x 2 colour rectangle needs 24. Surplus bytes
// are accepted. The arithmetic is 64-bit to hold products that int cannot.
base::Status checkRegionBytes(Page page, int w, int h, size_t bytes) {
  const int64_t bpp = page == Page::Mono ? 1 : 4;
  const int64_t want = static_cast<int64_t>(w) * h * bpp;
  if (static_cast<int64_t>(bytes) < want) {
    return base::Fail(base::Sprintf("render: dirty rect %dx%d page %d has %d bytes, want %d", w, h,
                                    static_cast<int32_t>(page), bytes, want));
  }
  return base::Ok();
}

// The surface is borrowed and has to outlive the renderer, because Destroy makes its context
// current. A null atlas is allowed and gives blank pages until UpdateAtlas brings the real ones.
base::Result<std::unique_ptr<Renderer>> NewRenderer(Surface& surface, int fbW, int fbH, int windowW,
                                                    int windowH, const AtlasSource* atlas) {
  std::unique_ptr<Renderer> r(new Renderer());
  r->scaleX = dpiScale(fbW, static_cast<float>(windowW));
  r->scaleY = dpiScale(fbH, static_cast<float>(windowH));
  r->surface = &surface;
  surface.MakeCurrent();
  drainErrors();

  // Destroy skips names that are 0, so this can undo a setup that stopped partway.
  auto fail = [&r](const base::Error& e) -> base::Result<std::unique_ptr<Renderer>> {
    r->Destroy();
    return base::Fail(e);
  };

  const std::vector<std::string> formats = surfaceFormats();
  if (formats.empty())
    return fail(base::Error("zelk: surface reported no supported pixel formats"));
  r->config.format = pickFormat(formats);
  r->config.presentMode = pickPresentMode(surface.PresentModes());
  r->config.width = fbW;
  r->config.height = fbH;
  // GL encodes to sRGB on write only while this switch is on, so it has to follow the format
  // chosen above.
  if (r->config.format.ends_with("srgb")) {
    glEnable(GL_FRAMEBUFFER_SRGB);
  } else {
    glDisable(GL_FRAMEBUFFER_SRGB);
  }
  surface.SetSwapInterval(swapInterval(r->config.presentMode));

  if (auto st = r->createPipeline(); !st) return fail(st.error());
  if (auto st = r->uploadAtlases(atlas); !st) return fail(st.error());
  if (auto st = r->createUniform(static_cast<float>(windowW), static_cast<float>(windowH)); !st) {
    return fail(st.error());
  }
  return r;
}

Renderer::~Renderer() { Destroy(); }

base::Status Renderer::createPipeline() {
  auto vs = compileStage(GL_VERTEX_SHADER, kVertexShader, "vertex");
  if (!vs) return base::Fail(vs.error());
  auto fs = compileStage(GL_FRAGMENT_SHADER, kFragmentShader, "fragment");
  if (!fs) {
    glDeleteShader(*vs);
    return base::Fail(fs.error());
  }
  // Stored in the member before linking, so a failed link leaves it for Destroy to delete.
  program = glCreateProgram();
  glAttachShader(program, *vs);
  glAttachShader(program, *fs);
  glLinkProgram(program);
  // The stages are released on every way out, whatever the link's outcome.
  glDetachShader(program, *vs);
  glDetachShader(program, *fs);
  glDeleteShader(*vs);
  glDeleteShader(*fs);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    std::array<char, 2048> log{};
    glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), nullptr, log.data());
    return base::Fail(base::Sprintf("render: link ui-pipeline: %s", log.data()));
  }
  glUseProgram(program);
  glUniform1i(glGetUniformLocation(program, "monoTex"), kMonoUnit);
  glUniform1i(glGetUniformLocation(program, "colorTex"), kColorUnit);
  const GLuint block = glGetUniformBlockIndex(program, "Uniforms");
  if (block == GL_INVALID_INDEX) return base::Fail("render: ui-pipeline has no Uniforms block");
  glUniformBlockBinding(program, block, kUniformBinding);
  // The core profile cannot draw without a vertex array object.
  glGenVertexArrays(1, &vertexArray);
  return checkGL("create ui-pipeline");
}

base::Status Renderer::uploadAtlases(const AtlasSource* atlas) {
  TAVLEN_TRY(uploadMono(atlas));
  TAVLEN_TRY(uploadColor(atlas));
  GLuint s = 0;
  glGenSamplers(1, &s);
  glSamplerParameteri(s, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(s, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(s, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // The textures have one level, so the nearest-mip linear filter is plain linear filtering.
  glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, 0);
  glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, 1);
  // The new sampler exists by now; replacing the old one here keeps repeated UpdateAtlas calls
  // from piling up samplers.
  if (sampler != 0) glDeleteSamplers(1, &sampler);
  sampler = s;
  return checkGL("create atlas-sampler");
}

// The old texture is deleted only after its replacement exists, so a failed upload leaves the
// previous page in use. uploadColor works the same way with 4 bytes per pixel.
base::Status Renderer::uploadMono(const AtlasSource* atlas) {
  auto tex = createPageTexture("mono-atlas", monoPage(atlas), 1, GL_R8, GL_RED);
  if (!tex) return base::Fail(tex.error());
  if (monoTex != 0) glDeleteTextures(1, &monoTex);
  monoTex = *tex;
  return base::Ok();
}

base::Status Renderer::uploadColor(const AtlasSource* atlas) {
  auto tex = createPageTexture("color-atlas", colorPage(atlas), 4, GL_RGBA8, GL_RGBA);
  if (!tex) return base::Fail(tex.error());
  if (colorTex != 0) glDeleteTextures(1, &colorTex);
  colorTex = *tex;
  return base::Ok();
}

// The block's one vec4 takes 16 bytes under std140; the vertex stage reads just the first two
// floats, the window size in logical points. ResizeLogical later rewrites the buffer in place.
base::Status Renderer::createUniform(float logicalW, float logicalH) {
  const std::array<float, 4> data{logicalW, logicalH, 0, 0};
  glGenBuffers(1, &uniformBuf);
  glBindBuffer(GL_UNIFORM_BUFFER, uniformBuf);
  glBufferData(GL_UNIFORM_BUFFER, sizeof(data), data.data(), GL_DYNAMIC_DRAW);
  return checkGL("create uniforms");
}

// Capacities count elements and the create lambdas turn them into bytes. The storage is allocated
// empty, and render fills it afterwards, because a replaced buffer does not carry its old contents
// over.
base::Status Renderer::ensureBuffers(int64_t vertexCount, int64_t indexCount) {
  auto release = [](uint32_t name) { glDeleteBuffers(1, &name); };
  auto createVertices = [this](int64_t capacity) -> base::Result<uint32_t> {
    const int64_t bytes = capacity * static_cast<int64_t>(sizeof(Vertex));
    drainErrors();
    GLuint b = 0;
    glGenBuffers(1, &b);
    // Bound first because the attribute pointers below are recorded in the vertex array that is
    // bound.
    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, b);
    glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_DYNAMIC_DRAW);
    if (auto st = checkGL(base::Sprintf("create vertices buffer of %d bytes", bytes)); !st) {
      glDeleteBuffers(1, &b);
      return base::Fail(st.error());
    }
    // The vertex layout records the buffer it reads, so it is set again for every new buffer.
    constexpr auto stride = static_cast<GLsizei>(sizeof(Vertex));
    glEnableVertexAttribArray(0);
    // The attribute numbers and component counts have to agree with the layout locations in
    // kVertexShader: 2 floats of position, 2 of uv, 4 of colour, 1 of page.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(Vertex, Pos)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(Vertex, UV)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(Vertex, Col)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(Vertex, Page)));
    return b;
  };
  auto createIndices = [this](int64_t capacity) -> base::Result<uint32_t> {
    const int64_t bytes = capacity * static_cast<int64_t>(sizeof(uint32_t));
    drainErrors();
    GLuint b = 0;
    glGenBuffers(1, &b);
    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, bytes, nullptr, GL_DYNAMIC_DRAW);
    if (auto st = checkGL(base::Sprintf("create indices buffer of %d bytes", bytes)); !st) {
      glDeleteBuffers(1, &b);
      return base::Fail(st.error());
    }
    return b;
  };
  TAVLEN_TRY(ensureCapacity(vertices, vertexCount, createVertices, release));
  return ensureCapacity(indices, indexCount, createIndices, release);
}

// The clip is in logical points from the top-left corner; GL wants pixels from the bottom-left,
// hence the flip. Negative sizes are raised to 0 first, since the cast to unsigned would turn them
// into huge ones.
void Renderer::setScissor(const Rect& clip) {
  const auto fbW = static_cast<uint32_t>(std::max(config.width, 0));
  const auto fbH = static_cast<uint32_t>(std::max(config.height, 0));
  const ScissorRect r = flipToBottomLeft(scissorRect(clip, scaleX, scaleY, fbW, fbH), fbH);
  glScissor(static_cast<GLint>(r.X), static_cast<GLint>(r.Y), static_cast<GLsizei>(r.W),
            static_cast<GLsizei>(r.H));
}

// A negative width or height means no clip, so the damage alone applies. Otherwise it is the
// overlap: clip {10, 10, 100, 50} and damage {60, 0, 100, 40} give {60, 10, 50, 30}. Disjoint
// rectangles give a size of 0, not a negative one, which would read as no clip.
Rect clipToDamage(const Rect& clip, const Rect& damage) {
  if (clip.W < 0 || clip.H < 0) return damage;
  const float x0 = std::max(clip.X, damage.X);
  const float y0 = std::max(clip.Y, damage.Y);
  const float x1 = std::min(clip.X + clip.W, damage.X + damage.W);
  const float y1 = std::min(clip.Y + clip.H, damage.Y + damage.H);
  return Rect{x0, y0, std::max(0.f, x1 - x0), std::max(0.f, y1 - y0)};
}

// Turning it on allocates nothing yet: the next render creates the frame. Turning it off frees it
// now, which needs the context current.
void Renderer::KeepFrames(bool on) {
  keepFrames = on;
  if (!on && !destroyed && surface != nullptr) {
    surface->MakeCurrent();
    releaseKeptFrame();
  }
}

void Renderer::releaseKeptFrame() {
  if (keptFbo != 0) glDeleteFramebuffers(1, &keptFbo);
  if (keptTex != 0) glDeleteTextures(1, &keptTex);
  keptFbo = keptTex = 0;
  keptW = keptH = 0;
  keptValid = false;
}

bool Renderer::ensureKeptFrame() {
  // A size change drops the old frame, and its pixels with it, so keptValid turns false until a
  // full frame has been drawn.
  if (keptFbo != 0 && keptW == config.width && keptH == config.height) return true;
  releaseKeptFrame();
  glGenTextures(1, &keptTex);
  glBindTexture(GL_TEXTURE_2D, keptTex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, config.width, config.height, 0, GL_RGBA,
               GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &keptFbo);
  glBindFramebuffer(GL_FRAMEBUFFER, keptFbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, keptTex, 0);
  const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!ok) {
    releaseKeptFrame();
    return false;
  }
  keptW = config.width;
  keptH = config.height;
  return true;
}

base::Status Renderer::Render(const DrawList& list) { return render(list, nullptr); }

// Damage is in logical points. The list should still describe the whole frame, since without a
// valid kept frame the damage is ignored and all of it is drawn.
base::Status Renderer::RenderDamaged(const DrawList& list, const Rect& damage) {
  return render(list, &damage);
}

base::Status Renderer::render(const DrawList& list, const Rect* damage) {
  if (destroyed) return base::Fail("render: the renderer was destroyed");
  surface->MakeCurrent();
  drainErrors();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_UNDEFINED) {
    return base::Fail("render: Surface is outdated: the window has no framebuffer");
  }
  // Kept frames draw offscreen and copy the frame to the window; a damaged render needs one.
  const bool kept = keepFrames && ensureKeptFrame();
  if (!kept || !keptValid) damage = nullptr;
  // Valid again only once this frame is drawn whole.
  keptValid = false;
  if (kept) glBindFramebuffer(GL_FRAMEBUFFER, keptFbo);
  glViewport(0, 0, config.width, config.height);
  glClearColor(ClearColor.R, ClearColor.G, ClearColor.B, ClearColor.A);
  // glClear obeys the scissor, so a damaged frame clears just its own area and the rest of the
  // kept frame stays.
  if (damage != nullptr) {
    glEnable(GL_SCISSOR_TEST);
    setScissor(clipToDamage(kNoClip, *damage));
  } else {
    glDisable(GL_SCISSOR_TEST);  // the clear covers the whole frame
  }
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);

  if (!list.Indices.empty()) {
    const auto indexCount = static_cast<int64_t>(list.Indices.size());
    for (size_t i = 0; i < list.Commands.size(); i++) {
      const DrawCmd& cmd = list.Commands[i];
      // The commands are checked before the first buffer upload or draw call, so a bad one leaves
      // no triangles drawn. The 64-bit sum cannot overflow: start 6 and count 6 pass with 12
      // indices and fail with 11.
      if (cmd.IndexStart < 0 || cmd.IndexCount < 0 ||
          static_cast<int64_t>(cmd.IndexStart) + cmd.IndexCount > indexCount) {
        return base::Fail(base::Sprintf(
            "render: draw command %d covers indices %d to %d of %d", i, cmd.IndexStart,
            static_cast<int64_t>(cmd.IndexStart) + cmd.IndexCount, indexCount));
      }
    }
    TAVLEN_TRY(ensureBuffers(static_cast<int64_t>(list.Vertices.size()), indexCount));
    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, vertices.buffer);
    glBufferSubData(GL_ARRAY_BUFFER, 0,
                    static_cast<GLsizeiptr>(list.Vertices.size() * sizeof(Vertex)),
                    list.Vertices.data());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices.buffer);
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0,
                    static_cast<GLsizeiptr>(list.Indices.size() * sizeof(uint32_t)),
                    list.Indices.data());

    // The state is set anew for each frame, so it does not depend on what atlas uploads or other
    // users of the context left bound.
    glUseProgram(program);
    glBindBufferBase(GL_UNIFORM_BUFFER, kUniformBinding, uniformBuf);
    glActiveTexture(GL_TEXTURE0 + kMonoUnit);
    glBindTexture(GL_TEXTURE_2D, monoTex);
    glBindSampler(kMonoUnit, sampler);
    glActiveTexture(GL_TEXTURE0 + kColorUnit);
    glBindTexture(GL_TEXTURE_2D, colorTex);
    glBindSampler(kColorUnit, sampler);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Colours arrive premultiplied, so the source factor is 1. Half-transparent red (0.5, 0, 0,
    // 0.5) over white gives (1, 0.5, 0.5).
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

    if (!list.Commands.empty()) {
      glEnable(GL_SCISSOR_TEST);
      for (const DrawCmd& cmd : list.Commands) {
        if (cmd.IndexCount == 0) continue;
        if (damage != nullptr) {
          const Rect clip = clipToDamage(cmd.Clip, *damage);
          // A command outside the damage is skipped, as its pixels are already in the kept frame.
          if (clip.W <= 0 || clip.H <= 0) continue;
          setScissor(clip);
        } else {
          setScissor(cmd.Clip);
        }
        // The last argument is a byte offset into the index buffer: index 6 starts at byte 24.
        glDrawElements(GL_TRIANGLES, cmd.IndexCount, GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(static_cast<uintptr_t>(cmd.IndexStart) * 4));
      }
      glDisable(GL_SCISSOR_TEST);
    } else {
      // Without commands the whole index list is one draw, limited only by the damage if there is
      // any.
      if (damage != nullptr) {
        glEnable(GL_SCISSOR_TEST);
        setScissor(clipToDamage(kNoClip, *damage));
      }
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indexCount), GL_UNSIGNED_INT, nullptr);
      glDisable(GL_SCISSOR_TEST);
    }
    // Unbound so that a later index buffer binding elsewhere cannot alter this array.
    glBindVertexArray(0);
  }
  // Only the damage is copied and shown where the surface can show a part of the window.
  std::optional<ScissorRect> part;
  if (kept && damage != nullptr && surface->CanPresentRegion()) {
    const auto fbW = static_cast<uint32_t>(std::max(config.width, 0));
    const auto fbH = static_cast<uint32_t>(std::max(config.height, 0));
    part = flipToBottomLeft(scissorRect(clipToDamage(kNoClip, *damage), scaleX, scaleY, fbW, fbH),
                            fbH);
  }
  // Blits also obey the scissor, which is off on each path that gets here.
  if (kept) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, keptFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    if (part) {
      const auto x0 = static_cast<GLint>(part->X), y0 = static_cast<GLint>(part->Y);
      const auto x1 = static_cast<GLint>(part->X + part->W);
      const auto y1 = static_cast<GLint>(part->Y + part->H);
      glBlitFramebuffer(x0, y0, x1, y1, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    } else {
      glBlitFramebuffer(0, 0, config.width, config.height, 0, 0, config.width, config.height,
                        GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  // On failure nothing is presented and keptValid stays false, so the next frame is drawn whole.
  TAVLEN_TRY(checkGL("draw frame"));
  keptValid = kept;
  if (part) {
    surface->PresentRegion(static_cast<int>(part->X), static_cast<int>(part->Y),
                           static_cast<int>(part->W), static_cast<int>(part->H), config.width,
                           config.height);
    return base::Ok();
  }
  surface->Present();
  return base::Ok();
}

void Renderer::ResizeLogical(int fbW, int fbH, float logicalW, float logicalH) {
  // A minimised window can report size 0; the last usable size is kept then.
  if (fbW <= 0 || fbH <= 0 || destroyed) return;
  surface->MakeCurrent();
  config.width = fbW;
  config.height = fbH;
  scaleX = dpiScale(fbW, logicalW);
  scaleY = dpiScale(fbH, logicalH);
  const std::array<float, 4> data{logicalW, logicalH, 0, 0};
  glBindBuffer(GL_UNIFORM_BUFFER, uniformBuf);
  glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(data), data.data());
}

void Renderer::Resize(int fbW, int fbH, int logicalW, int logicalH) {
  ResizeLogical(fbW, fbH, static_cast<float>(logicalW), static_cast<float>(logicalH));
}

base::Status Renderer::UpdateAtlas(AtlasSource& atlas) {
  if (destroyed) return base::Fail("render: the renderer was destroyed");
  surface->MakeCurrent();
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  atlas.SetMaxPageSize(maxSize);
  TAVLEN_TRY(uploadAtlases(&atlas));
  // Reached only after both pages and the sampler succeeded; a failure leaves the atlas's rebuild
  // mark as it was.
  atlas.ClearFullRebuild();
  return base::Ok();
}

base::Status Renderer::UpdateAtlasRegion(Page page, int x, int y, int w, int h,
                                         std::span<const uint8_t> pix) {
  const bool mono = page == Page::Mono;
  const GLuint tex = mono ? monoTex : colorTex;
  if (destroyed || tex == 0 || w <= 0 || h <= 0) return base::Ok();
  // glTexSubImage2D takes no length, so a short span has to be refused before the call.
  TAVLEN_TRY(checkRegionBytes(page, w, h, pix.size()));
  surface->MakeCurrent();
  drainErrors();
  // Rows arrive tightly packed; an unpack alignment of 1 reads them as they are, so the padded
  // staging copy that other GPU interfaces need is not made here.
  glActiveTexture(GL_TEXTURE0 + kMonoUnit);
  glBindTexture(GL_TEXTURE_2D, tex);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, mono ? GL_RED : GL_RGBA, GL_UNSIGNED_BYTE,
                  pix.data());
  // A rectangle outside the texture uploads nothing; say so rather than report success.
  return checkGL(base::Sprintf("upload dirty rect %dx%d at (%d, %d) of page %d", w, h, x, y,
                               static_cast<int32_t>(page)));
}

// destroyed is set first, so repeat calls do nothing and later render calls fail instead of using
// deleted names. Deleting needs the context current, so the surface still has to be alive.
void Renderer::Destroy() {
  if (destroyed) return;
  destroyed = true;
  if (surface == nullptr) return;
  surface->MakeCurrent();
  releaseKeptFrame();
  if (indices.buffer != 0) glDeleteBuffers(1, &indices.buffer);
  if (vertices.buffer != 0) glDeleteBuffers(1, &vertices.buffer);
  indices = {};
  vertices = {};
  if (sampler != 0) glDeleteSamplers(1, &sampler);
  if (monoTex != 0) glDeleteTextures(1, &monoTex);
  if (colorTex != 0) glDeleteTextures(1, &colorTex);
  if (uniformBuf != 0) glDeleteBuffers(1, &uniformBuf);
  if (vertexArray != 0) glDeleteVertexArrays(1, &vertexArray);
  if (program != 0) glDeleteProgram(program);
  sampler = monoTex = colorTex = uniformBuf = vertexArray = program = 0;
}

}  // namespace zelk::render
