// The loading screen (the title picture covering the window, the stage text, the version) and
// the start screen shown before fonts and pictures are loaded.
#include "ui/screens.h"

#include <GL/gl.h>

#include "render/draw2d.h"
#include "render/frame_view.h"
#include "ui/menu.h"

namespace {

constexpr float LOADING_LINES = 25;

// The title picture scaled to cover the whole window, cut at the sides or top and bottom.
void title_cover() {
  if (!menu_title_texture) return;
  glBindTexture(GL_TEXTURE_2D, menu_title_texture);
  GLint tw = 0, th = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
  if (tw <= 0 || th <= 0) return;
  const float w = static_cast<float>(frame_view.width), h = static_cast<float>(frame_view.height);
  const float scale = w / tw > h / th ? w / tw : h / th;
  const float pw = tw * scale, ph = th * scale;
  // Pixel units, y up from one unit below the top edge.
  overlay_begin_plain(h);
  picture_draw(menu_title_texture, (w - pw) / 2, 1 - (h + ph) / 2, (w + pw) / 2, 1 - (h - ph) / 2, 1);
  overlay_end();
}

}  // namespace

void loading_screen_draw(const char* text) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  title_cover();
  const OverlayFrame frame = overlay_begin(LOADING_LINES, 0, 0);
  const float width = LOADING_LINES * 4 / 3;
  if (text && text[0]) {
    rect_fill(0, 0, 0, 0.55f, -frame.origin_x, -21.4f, width + frame.origin_x, -19.6f);
    glPushMatrix();
    glTranslatef(0, -21, 0);
    text_draw_centred_shadow(1, 1, 1, 1, 0, width, text);
    glPopMatrix();
  }
  glPushMatrix();
  glTranslatef(width + frame.origin_x - 0.3f, -LOADING_LINES + frame.origin_y + 0.3f, 0);
  glScalef(0.75f, 0.75f, 1);
  text_draw_right_shadow(0.85f, 0.85f, 0.85f, 1, 0, GAME_VERSION);
  glPopMatrix();
  overlay_end();
}

void start_screen_draw() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // No font yet: a dirt-coloured ground band and a start gate's row of posts.
  const OverlayFrame frame = overlay_begin(LOADING_LINES, 0, 0);
  const float left = -frame.origin_x, right = LOADING_LINES * 4 / 3 + frame.origin_x;
  const float bottom = -LOADING_LINES + frame.origin_y;
  rect_fill(0.42f, 0.3f, 0.18f, 1, left, bottom, right, -17);
  rect_fill(0.55f, 0.4f, 0.24f, 1, left, -17, right, -16);
  for (int post = 0; post < 12; post++) {
    const float x = 4 + post * 2.4f;
    rect_fill(0.75f, 0.75f, 0.78f, 1, x, -16, x + 0.5f, -13.5f);
  }
  rect_fill(0.95f, 0.55f, 0.1f, 1, 3.5f, -13.5f, 33.3f, -13);
  overlay_end();
}
