// The sky cube and the sun's light.
#include "render/sky.h"

#include <GL/gl.h>

#include "track/lighting.h"

// Corners of a unit cube around the eye. scene_draw draws it with only the camera rotation in the
// modelview, so the cube stays centred on the camera. The five faces have no floor.
const float SKY_CORNERS[5][SKY_FACE_CORNERS][3] = {
    {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},  // north
    {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},      // east
    {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},      // south
    {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},  // west
    {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},      // up
};
// Corner k of every face takes texture corner k, inset by 1/128 from each edge.
const float SKY_TEXCOORDS[SKY_FACE_CORNERS][2] = {
    {1 / 128.0f, 1 / 128.0f}, {1 / 128.0f, 127 / 128.0f}, {127 / 128.0f, 127 / 128.0f}, {127 / 128.0f, 1 / 128.0f}};

// GL_DECAL shows the texel instead of the vertex colour. Depth writes are off so everything later
// draws over the sky; modulate, the bind and depth writes are restored after. A face without a
// texture is skipped, leaving the clear colour.
void sky_draw() {
  glDepthMask(GL_FALSE);
  glDisable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  glColor4f(1, 1, 1, 1);
  for (int face = 0; face < SKY_FACES; face++) {
    if (!lighting.sky[face]) continue;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(lighting.sky[face]));
    glBegin(GL_QUADS);
    for (int k = 0; k < SKY_FACE_CORNERS; k++) {
      glTexCoord2fv(SKY_TEXCOORDS[k]);
      glVertex3fv(SKY_CORNERS[face][k]);
    }
    glEnd();
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glDisable(GL_TEXTURE_2D);
  glDepthMask(GL_TRUE);
}

// True only when all faces have a texture; otherwise scene_draw clears the colour buffer under the
// sky.
bool sky_complete() {
  for (int face : lighting.sky) {
    if (!face) return false;
  }
  return true;
}

// w 0 makes light 0 a direction, which LIGHT_SETUP normalizes. GL transforms the position by the
// modelview at this call, so the camera rotation must already be loaded; the translation does not
// affect a direction.
void lights_set() {
  const Lighting& l = lighting;
  const GLfloat global[4] = {l.global_ambient[0], l.global_ambient[1], l.global_ambient[2], 1};
  const GLfloat sun[4] = {l.sun_vector[0], l.sun_vector[1], l.sun_vector[2], 0};
  const GLfloat ambient[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 1};
  const GLfloat colour[4] = {l.sun_color[0], l.sun_color[1], l.sun_color[2], 1};
  glEnable(GL_LIGHT0);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
  glLightfv(GL_LIGHT0, GL_POSITION, sun);
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, colour);
  glLightfv(GL_LIGHT0, GL_SPECULAR, colour);
}
