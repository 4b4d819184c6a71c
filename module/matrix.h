// The render matrix: the camera's projection and rotation for the current frame, and the
// functions that place world points on the frame and measure their depth as the camera does.
#pragma once
#include "module/render_buffer.h"


// Rebuilds the claimed record from the render camera at the current time.
void MakeRenderMatOnly();
// The record of the render buffer; create 1 claims it first. Null without a render buffer, or
// when unclaimed and create is 0.
RenderMatrix *GetRenderMat(int create);
// GetRenderMat(0) for the shaders' per-spot reads: the calling thread keeps the record it was
// given until the render buffer or the claim changes, so render threads do not meet on the
// matrix lock for every shaded spot.
const RenderMatrix *GetRenderMatForSpot();
// Tells the threads' kept records that the render buffer or the claim changed.
void RenderMatChanged();
// out = (point, 1) x matrix, divided by its fourth component unless that is 0; returns it.
double transform(const double point[3], const double matrix[4][4], double out[3]);
// Camera-space depth of a world point: forward . (point - camera position).
double CalcDepth(const double point[3], const RenderMatrix *matrix);
// Frame position (out[0], out[1]) and depth (out[2]) of a world point. With check 1 returns -1
// for a point behind the camera or outside the frame; otherwise 0.
int calcScreenPos(const double point[3], const RenderMatrix *matrix, double out[3], int check);
// Direction into view space (no translation).
void RotWV2SV(const double vector[3], const RenderMatrix *matrix, double out[3]);
// Point into view space (no division).
void RoveWV2SV(const double point[3], const RenderMatrix *matrix, double out[3]);
// Camera-axis direction (x right, y up, z forward) into world space.
void RotCamera(const double vector[3], const RenderMatrix *matrix, double out[3]);
