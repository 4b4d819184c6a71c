/* A read-only view of the outline layers the Veltor outline filter drew in a frame, each as it
 * was drawn before it went over the frame: its name, its pen colour and its ink at output
 * resolution. The filter keeps these only for a render whose host asked for them: the host
 * creates a block named VELTOR_OUTLINE_LAYERS_REQUEST_NAME (any size) in render-time memory
 * before the render starts. The filter then publishes the view under
 * VELTOR_OUTLINE_LAYERS_VIEW_NAME and the ink images in blocks of their own, all in render-time
 * memory; they belong to the module, and a host only reads them, between the frame's image
 * filters and the next frame. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VELTOR_OUTLINE_LAYERS_REQUEST_NAME "Qmx_Veltor_OutlineLayersWanted"
#define VELTOR_OUTLINE_LAYERS_VIEW_NAME "Qmx_Veltor_OutlineLayers"
#define VELTOR_OUTLINE_LAYERS_VERSION 1
/* Most layers one frame publishes; layers past it are left out. */
#define VELTOR_OUTLINE_LAYERS_MAX 64
#define VELTOR_OUTLINE_LAYER_NAME_SIZE 88

typedef struct VeltorOutlineLayerImage {
    char name[VELTOR_OUTLINE_LAYER_NAME_SIZE]; /* the layer's name as the user gave it */
    int filter;        /* which outline filter of the frame drew it, from 0 in the order they ran */
    int position;      /* the layer's place in that filter's list, from 0 (disabled ones count) */
    float penColor[3]; /* 0-1 */
    int complete;      /* 1 when every band of the frame was drawn into ink */
    /* width x height bytes, row 0 at the top of the region: 0 no ink ... 255 full ink. */
    const uint8_t *ink;
} VeltorOutlineLayerImage;

struct VeltorOutlineLayersView {
    int version;  /* VELTOR_OUTLINE_LAYERS_VERSION */
    int size;     /* sizeof(VeltorOutlineLayersView) of the module that wrote it */
    int frame;    /* the frame the layers below were drawn in */
    int frameWidth, frameHeight; /* the camera's frame in pixels */
    int regionX0, regionY0;      /* frame pixel of ink position (0, 0) */
    int width, height;           /* pixels of every ink image (the rendered region) */
    int filterCount;             /* outline filters that drew in the frame */
    int layerCount;              /* entries of layers in use */
    VeltorOutlineLayerImage layers[VELTOR_OUTLINE_LAYERS_MAX];
};
typedef struct VeltorOutlineLayersView VeltorOutlineLayersView;

#ifdef __cplusplus
}
#endif
