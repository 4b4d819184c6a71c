// The render matrix: builds the camera's projection and rotation for the current frame inside
// the render buffer record, and places world points on the frame and measures their depth as
// the host camera does.
#include "module/matrix.h"

#include <math.h>

#include "module/database.h"
#include "module/global.h"

// Lock index of the general group that guards the render matrix.
static const int MATRIX_LOCK = 2;

static double dot3(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Fills matrix from the render camera at the current time; 0 when a service is missing.
static int buildMatrix(RenderMatrix *matrix)
{
    HostItemInfo *iteminfo = getService<HostItemInfo>(&LWITEMINFO_GLOBAL_TBL);
    HostCameraInfo *camerainfo = getService<HostCameraInfo>(&LWCAMERAINFO_GLOBAL_TBL);
    HostSceneInfo *sceneinfo = getService<HostSceneInfo>(&LWSCENEINFO_GLOBAL_TBL);
    HostTimeInfo *timeinfo = getService<HostTimeInfo>(&LWTIMEINFO_GLOBAL_TBL);
    if (!iteminfo || !camerainfo || !sceneinfo || !timeinfo || !sceneinfo->renderCamera)
        return 0;
    HostTime time = timeinfo->time;
    HostItemID camera = sceneinfo->renderCamera(time);
    if (!camera)
        return 0;
    double zoom = camerainfo->zoomFactor(camera, time);
    if (zoom == 0.0)
        return 0;  // no image plane: the projection would divide by zero

    // The view is built from the camera's world placement, like the rotation rows, so that a
    // camera parented to a moving item projects where it really looks.
    double wp[3], wr[3], wu[3], wf[3];
    iteminfo->param(camera, HOST_PARAM_W_POSITION, time, wp);
    iteminfo->param(camera, HOST_PARAM_W_RIGHT, time, wr);
    iteminfo->param(camera, HOST_PARAM_W_UP, time, wu);
    iteminfo->param(camera, HOST_PARAM_W_FORWARD, time, wf);
    const double *p = wp, *r = wr, *u = wu, *f = wf;

    double a = -zoom;
    double b = a - dot3(f, p);
    for (int k = 0; k < 3; k++) {
        matrix->view[k][0] = r[k];
        matrix->view[k][1] = u[k];
        matrix->view[k][2] = f[k];
        matrix->view[k][3] = -f[k] / a;
    }
    matrix->view[3][0] = -dot3(r, p);
    matrix->view[3][1] = -dot3(u, p);
    matrix->view[3][2] = b;
    matrix->view[3][3] = 1.0 - b / a;

    for (int k = 0; k < 3; k++) {
        matrix->rotation[k][0] = wr[k];
        matrix->rotation[k][1] = wu[k];
        matrix->rotation[k][2] = wf[k];
        matrix->rotation[k][3] = 0.0;
    }
    matrix->rotation[3][0] = matrix->rotation[3][1] = matrix->rotation[3][2] = 0.0;
    matrix->rotation[3][3] = 1.0;

    matrix->negZoom = a;
    matrix->cameraAspect = camerainfo->pixelAspect(camera, time);
    matrix->cameraPosition[0] = wp[0];
    matrix->cameraPosition[1] = wp[1];
    matrix->cameraPosition[2] = wp[2];
    return 1;
}

void MakeRenderMatOnly()
{
    vl_lock(MtID, MATRIX_LOCK);
    if (renderBuffer && renderBuffer->renderMatrix.created)
        buildMatrix(&renderBuffer->renderMatrix);
    vl_unlock(MtID, MATRIX_LOCK);
}

// Counts the changes of the render buffer and of the claim; starts at 1 so that a thread's
// empty record never matches.
static unsigned int matrixGeneration = 1;

struct SpotMatrix {
    unsigned int generation;
    const RenderMatrix *matrix;
};
static thread_local SpotMatrix spotMatrix = {0, nullptr};

void RenderMatChanged()
{
    __atomic_add_fetch(&matrixGeneration, 1, __ATOMIC_ACQ_REL);
}

const RenderMatrix *GetRenderMatForSpot()
{
    const unsigned int generation = __atomic_load_n(&matrixGeneration, __ATOMIC_ACQUIRE);
    if (spotMatrix.generation != generation) {
        spotMatrix.matrix = GetRenderMat(0);
        spotMatrix.generation = generation;
    }
    return spotMatrix.matrix;
}

RenderMatrix *GetRenderMat(int create)
{
    RenderMatrix *matrix = nullptr;
    vl_lock(MtID, MATRIX_LOCK);
    if (renderBuffer) {
        if (create && !renderBuffer->renderMatrix.created) {
            renderBuffer->renderMatrix.created = 1;
            RenderMatChanged();
        }
        if (renderBuffer->renderMatrix.created)
            matrix = &renderBuffer->renderMatrix;
    }
    vl_unlock(MtID, MATRIX_LOCK);
    return matrix;
}

// (point, 1) x matrix into out[0..3].
static void rowTimesMatrix(const double point[3], const double matrix[4][4], double out[4])
{
    for (int i = 0; i < 4; i++)
        out[i] = point[0] * matrix[0][i] + point[1] * matrix[1][i] + point[2] * matrix[2][i] +
                 matrix[3][i];
}

double transform(const double point[3], const double matrix[4][4], double out[3])
{
    double h[4];
    rowTimesMatrix(point, matrix, h);
    double w = h[3];
    if (w != 0.0) {
        out[0] = h[0] / w;
        out[1] = h[1] / w;
        out[2] = h[2] / w;
    } else {
        out[0] = h[0];
        out[1] = h[1];
        out[2] = h[2];
    }
    return w;
}

double CalcDepth(const double point[3], const RenderMatrix *matrix)
{
    double h[4];
    rowTimesMatrix(point, matrix->view, h);
    return h[3] != 0.0 ? h[2] - matrix->negZoom : -matrix->negZoom;
}

int calcScreenPos(const double point[3], const RenderMatrix *matrix, double out[3], int check)
{
    double h[4];
    rowTimesMatrix(point, matrix->view, h);
    double w = h[3];
    double depth = w != 0.0 ? h[2] - matrix->negZoom : -matrix->negZoom;
    out[2] = depth;
    if (!renderBuffer)
        return -1;
    double x = w != 0.0 ? h[0] / w : h[0];
    double y = w != 0.0 ? h[1] / w : h[1];
    double width = renderBuffer->frameWidth;
    double height = renderBuffer->frameHeight;
    double aspect = renderBuffer->pixelAspect;
    if (check) {
        if (depth <= 0.0 || fabs(y) > 1.0 || fabs(x) > width * aspect / height)
            return -1;
    }
    out[0] = x * (height / 2.0) / aspect + width / 2.0;
    out[1] = height / 2.0 - y * height / 2.0;
    return 0;
}

void RotWV2SV(const double vector[3], const RenderMatrix *matrix, double out[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = vector[0] * matrix->view[0][i] + vector[1] * matrix->view[1][i] +
                 vector[2] * matrix->view[2][i];
}

void RoveWV2SV(const double point[3], const RenderMatrix *matrix, double out[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = point[0] * matrix->view[0][i] + point[1] * matrix->view[1][i] +
                 point[2] * matrix->view[2][i] + matrix->view[3][i];
}

// Camera axes into world space: vector.x * right + vector.y * up + vector.z * forward, the
// direction that the host's ray casting expects.
void RotCamera(const double vector[3], const RenderMatrix *matrix, double out[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = matrix->rotation[i][0] * vector[0] + matrix->rotation[i][1] * vector[1] +
                 matrix->rotation[i][2] * vector[2];
}
