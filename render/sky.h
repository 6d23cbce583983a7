// The sky cube drawn around the camera, and the light of the track's sun.
#pragma once

// The sky's five faces (north, east, south, west, up) as quads on the cube of half-size 1 round
// the eye, corners in drawing order; every face takes its texture from corner to corner in the
// same way, inset half a texel of a 64-texel face so no edge texel bleeds across.
constexpr int SKY_FACE_CORNERS = 4;
extern const float SKY_CORNERS[5][SKY_FACE_CORNERS][3];
extern const float SKY_TEXCOORDS[SKY_FACE_CORNERS][2];

// Draws the faces with the lighting's textures under the current rotation-only modelview: depth
// writes and blending off, the textures as they are (decal), depth writes on again. A face
// without a texture is left out.
void sky_draw();
// Every face has its texture.
bool sky_complete();

// The sun as light 0, fixed in the world (the modelview must hold the camera transform), with
// the lighting's ambient light, the light model's global ambient and a local viewer.
void lights_set();
