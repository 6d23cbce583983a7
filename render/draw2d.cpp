// Fonts as textures, batched text quads, overlay coordinates and rectangles.
#include "render/draw2d.h"

#include <GL/gl.h>

#include <utility>

#include "render/frame_view.h"
#include "render/textures.h"

namespace {

// Glyphs per draw call; the arrays are static, so drawing text allocates nothing.
constexpr int BATCH_GLYPHS = 256;
// Glyph quads gathered by text_layout, four vertices each, drawn as indexed triangles by
// batch_flush.
struct TextBatch {
  float positions[BATCH_GLYPHS * 4 * 3];
  float texcoords[BATCH_GLYPHS * 4 * 2];
  float colours[BATCH_GLYPHS * 4 * 4];
  // The same for every batch, so they are built once, on the first flush.
  GLuint indices[BATCH_GLYPHS * 6];
  int count;
  bool indices_ready;
};
TextBatch batch;

// Draws the pending quads with the texture and blending the caller has set; the client arrays are
// on only for the call. An empty batch makes no GL call.
void batch_flush() {
  if (batch.count == 0) return;
  if (!batch.indices_ready) {
    for (int i = 0; i < BATCH_GLYPHS; i++) {
      const GLuint v = static_cast<GLuint>(i * 4);
      // Two triangles per glyph, (v, v+1, v+2) and (v, v+2, v+3) over the corners bottom-left,
      // top-left, top-right, bottom-right; glyph 2 uses vertices 8 to 11.
      const GLuint quad[6] = {v, v + 1, v + 2, v, v + 2, v + 3};
      for (int k = 0; k < 6; k++) batch.indices[i * 6 + k] = quad[k];
    }
    batch.indices_ready = true;
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, batch.positions);
  glTexCoordPointer(2, GL_FLOAT, 0, batch.texcoords);
  glColorPointer(4, GL_FLOAT, 0, batch.colours);
  glDrawElements(GL_TRIANGLES, batch.count * 6, GL_UNSIGNED_INT, batch.indices);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  batch.count = 0;
}

// Corners in the order bottom-left, top-left, top-right, bottom-right.
void batch_add(const TextQuad& q, void*) {
  // A full batch is drawn first, so long text goes out in draws of 256 glyphs under the same bound
  // texture.
  if (batch.count == BATCH_GLYPHS) batch_flush();
  const int n = batch.count++;
  const float xs[4] = {q.x0, q.x0, q.x1, q.x1};
  const float ys[4] = {q.y0, q.y1, q.y1, q.y0};
  const float ss[4] = {q.s0, q.s0, q.s1, q.s1};
  // t1 at the bottom corners and t0 at the top, since t0 is the cell's top row in the font image.
  const float ts[4] = {q.t1, q.t0, q.t0, q.t1};
  for (int k = 0; k < 4; k++) {
    float* p = &batch.positions[(n * 4 + k) * 3];
    p[0] = xs[k];
    p[1] = ys[k];
    p[2] = 0;
    batch.texcoords[(n * 4 + k) * 2] = ss[k];
    batch.texcoords[(n * 4 + k) * 2 + 1] = ts[k];
    for (int c = 0; c < 4; c++) batch.colours[(n * 4 + k) * 4 + c] = q.colour[c];
  }
}

// Pushes the modelview, moved by (dx, dy).
void push_translated(float dx, float dy) {
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glTranslatef(dx, dy, 0);
}

void pop() {
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

// 2D drawing ignores what the scene left switched on.
void overlay_state_begin() {
  // Pushed with GL_ENABLE_BIT so overlay_end's glPopAttrib puts the scene's enables back.
  glPushAttrib(GL_ENABLE_BIT);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glDisable(GL_ALPHA_TEST);
}

}  // namespace

void fonts_init() {
  // The characters are given in the order of their cells in the image.
  font_load(font_main, "@font.png", "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~");
  font_load(font_numbers, "@numbers.png", "0123456789");
  font_load(font_numbers_condensed, "@numbers-condensed.png", "0123456789");
  // Only the main font is uploaded; its image is emptied after the move. The digit fonts keep
  // their images because plate_render reads their pixels on the CPU.
  if (!font_main.image.pixels.empty()) {
    font_main.texture = static_cast<unsigned>(texture_create_plain(std::move(font_main.image)));
    font_main.image = MipChain{};
  }
}

void fonts_free() {
  // Texture 0 means none was made.
  if (font_main.texture) {
    const GLuint id = font_main.texture;
    glDeleteTextures(1, &id);
  }
  font_main = Font{};
  font_numbers = Font{};
  font_numbers_condensed = Font{};
}

void text_draw(float r, float g, float b, float a, const char* text, int state) {
  // Returns before any GL state is changed.
  if (!text || !text_has_ink(text) || !font_main.texture) return;
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glBindTexture(GL_TEXTURE_2D, font_main.texture);
  const float rgba[4] = {r, g, b, a};
  text_layout(font_main, text, state, rgba, batch_add, nullptr);
  batch_flush();
  // Blending and texturing are left off whatever they were before.
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
}

void text_draw_rgba(float r, float g, float b, float a, const char* text) {
  text_draw(r, g, b, a, text, TEXT_STATE_PLAIN);
}

void text_draw_white(const char* text) { text_draw_rgba(1, 1, 1, 1, text); }

void text_draw_shadow(float r, float g, float b, float a, const char* text) {
  // The shadow goes 1/16 unit right and down at half alpha, drawn first so the text covers it; in
  // the shadow state colour escapes take their colour from the background codes 40 to 47.
  push_translated(1.0f / 16, -1.0f / 16);
  text_draw(0, 0, 0, a / 2, text, TEXT_STATE_SHADOW);
  pop();
  text_draw(r, g, b, a, text, TEXT_STATE_PLAIN);
}

void text_draw_shadow_grey(const char* text) {
  push_translated(1.0f / 16, -1.0f / 16);
  text_draw(0, 0, 0, 0.5f, text, TEXT_STATE_SHADOW);
  pop();
  text_draw(0.75f, 0.75f, 0.75f, 1, text, TEXT_STATE_PLAIN);
}

void text_draw_centred(float r, float g, float b, float a, float x0, float x1, const char* text) {
  // Offset by half the free space: x0 = 0, x1 = 10 and width 4 start the text at 3; wider text
  // starts left of x0.
  push_translated(x0 + ((x1 - x0) - text_width(text)) / 2, 0);
  text_draw_rgba(r, g, b, a, text);
  pop();
}

void text_draw_centred_shadow(float r, float g, float b, float a, float x0, float x1, const char* text) {
  push_translated(x0 + ((x1 - x0) - text_width(text)) / 2, 0);
  text_draw_shadow(r, g, b, a, text);
  pop();
}

void text_draw_right_shadow(float r, float g, float b, float a, float x_right, const char* text) {
  push_translated(x_right - text_width(text), 0);
  text_draw_shadow(r, g, b, a, text);
  pop();
}

// The projection maps plus or minus half_x and half_y at depth 1 to the window edges, so the
// modelview at z = -1 works in those units. Pushes the modelview; overlay_end pops it.
OverlayFrame overlay_begin(float s, float x, float y) {
  overlay_state_begin();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  const float hx = static_cast<float>(frame_view.half_x);
  const float hy = static_cast<float>(frame_view.half_y);
  OverlayFrame out;
  // Wider than 4:3, the height fits: half_x 800 and half_y 450 put the screen's left edge at -600,
  // leaving a 200 eye-unit margin, which origin_x turns into overlay units (200 * s / 900).
  if (hx / hy > 4.0f / 3) {
    glTranslatef(-hy * 4 / 3, hy, -1);
    const float scale = 2 * hy / s;
    glScalef(scale, scale, 1);
    out.origin_x = x + (hx - hy * 4 / 3) * s / (2 * hy);
    out.origin_y = y;
    out.pixels_x = static_cast<float>(frame_view.height) / s;
  } else {
    glTranslatef(-hx, 0.75f * hx, -1);
    const float scale = 0.75f * 2 * hx / s;
    glScalef(scale, scale, 1);
    out.origin_x = x;
    out.origin_y = y - (hy - 0.75f * hx) * (4 * s / 3) / (2 * hx);
    out.pixels_x = static_cast<float>(frame_view.width) / (4 * s / 3);
  }
  // Pixels go down as units go up.
  out.pixels_y = -out.pixels_x;
  // The final shift comes after the scale, so x and y are in overlay units; origin_x and origin_y
  // already include them.
  glTranslatef(x, y, 0);
  return out;
}

void overlay_begin_plain(float s) {
  overlay_state_begin();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  const float hx = static_cast<float>(frame_view.half_x);
  const float hy = static_cast<float>(frame_view.half_y);
  // Eye units per text line; the translation puts the first baseline one line below the top edge
  // and x = 0 at the left edge.
  const float a = 2 * hy / s;
  glTranslatef(-hx, hy - a, -1);
  glScalef(a, a, 1);
}

// Moves the current matrix without a push, so only the overlay_end pop undoes it.
void overlay_move(float cursor[2], float dx, float dy) {
  glMatrixMode(GL_MODELVIEW);
  glTranslatef(dx, dy, 0);
  cursor[0] += dx;
  cursor[1] += dy;
}

// Pops the matrix of overlay_begin or overlay_begin_plain and the enables of overlay_state_begin:
// one end per begin.
void overlay_end() {
  pop();
  glPopAttrib();
}

void overlay_to_pixels(float x, float y, float* px, float* py) {
  float m[16];
  // Reads the current modelview back from GL, with the projection as described at overlay_begin.
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  const float ex = m[0] * x + m[4] * y + m[12];
  const float ey = m[1] * x + m[5] * y + m[13];
  const float ez = m[2] * x + m[6] * y + m[14];
  // Divides by the distance in front of the eye; a point not in front (ez at or above 0) is not
  // divided.
  const float depth = ez < 0 ? -ez : 1;
  // Normalised to -1..1 across the window; nx = 0 lands at width / 2, and y is flipped for the
  // top-left origin.
  const float nx = ex / depth / static_cast<float>(frame_view.half_x);
  const float ny = ey / depth / static_cast<float>(frame_view.half_y);
  *px = (nx + 1) / 2 * static_cast<float>(frame_view.width);
  *py = (1 - ny) / 2 * static_cast<float>(frame_view.height);
}

void rect_fill(float r, float g, float b, float a, float x0, float y0, float x1, float y1) {
  // Texturing is switched off, and blending off at the end, whatever they were before.
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(r, g, b, a);
  glBegin(GL_QUADS);
  glVertex3f(x0, y0, 0);
  glVertex3f(x0, y1, 0);
  glVertex3f(x1, y1, 0);
  glVertex3f(x1, y0, 0);
  glEnd();
  glDisable(GL_BLEND);
}

void rect_fill_color(const RectColor& c, float x0, float y0, float x1, float y1) {
  rect_fill(c.r, c.g, c.b, c.a, x0, y0, x1, y1);
}

void rect_frame(const RectColor& c, float x0, float y0, float x1, float y1) {
  // With y0 the top edge above y1, the bands of t = 1/8 lie outside the box; the last fill spans
  // box and bands, so every band is drawn twice.
  const float t = 0.125f;
  rect_fill_color(c, x0 - t, y0 + t, x1 + t, y0);
  rect_fill_color(c, x0 - t, y1, x1 + t, y1 - t);
  rect_fill_color(c, x0 - t, y0, x0, y1);
  rect_fill_color(c, x1, y0, x1 + t, y1);
  rect_fill_color(c, x0 - t, y0 + t, x1 + t, y1 - t);
}

void rect_color_unset(RectColor& c) { c = RectColor{-1, -1, -1, -1}; }

void picture_draw(unsigned texture, float x0, float y0, float x1, float y1, float alpha) {
  picture_draw_part(texture, x0, y0, x1, y1, 0, 0, 1, 1, alpha);
}

void picture_draw_part(unsigned texture, float x0, float y0, float x1, float y1, float s0, float t0, float s1,
                       float t1, float alpha) {
  // Texture 0 draws nothing.
  if (!texture) return;
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glBindTexture(GL_TEXTURE_2D, texture);
  // A white tint keeps the texture's colours and scales only its alpha.
  glColor4f(1, 1, 1, alpha);
  glBegin(GL_QUADS);
  // The texture's top row t0 goes to the top edge y1.
  glTexCoord2f(s0, t1);
  glVertex3f(x0, y0, 0);
  glTexCoord2f(s0, t0);
  glVertex3f(x0, y1, 0);
  glTexCoord2f(s1, t0);
  glVertex3f(x1, y1, 0);
  glTexCoord2f(s1, t1);
  glVertex3f(x1, y0, 0);
  glEnd();
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
}

void pointer_draw(float x, float y, float size) {
  // One pixel per unit, y up from the bottom edge.
  overlay_begin_plain(static_cast<float>(frame_view.height));
  const float tip_x = x, tip_y = 1 - y;
  // Tip, straight down and down-right at 45 degrees, in multiples of size.
  const float arrow[3][2] = {{0, 0}, {0, -1}, {0.7f, -0.7f}};
  for (int pass = 0; pass < 2; pass++) {
    // Pass 0 draws black, pushed out 2.5 pixels; pass 1 draws white at size on top, leaving a
    // black outline.
    const float grow = pass == 0 ? 2.5f : 0;
    if (pass == 0)
      glColor4f(0, 0, 0, 1);
    else
      glColor4f(1, 1, 1, 1);
    glBegin(GL_TRIANGLES);
    for (const auto& corner : arrow) {
      const float dx = corner[0] * size, dy = corner[1] * size;
      // The tip moves left and up, the lower left corner left and down, the right corner right and
      // down.
      const float ox = corner[0] == 0 && corner[1] == 0 ? -grow * 0.5f : (corner[0] > 0 ? grow : -grow * 0.5f);
      const float oy = corner[1] == 0 ? grow : -grow;
      glVertex3f(tip_x + dx + ox, tip_y + dy + oy, 0);
    }
    glEnd();
  }
  overlay_end();
}
