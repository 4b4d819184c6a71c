/* The names under which the host offers its services, gathered in one place. A module asks for
 * a service with the global lookup function (types.h); the typed table behind each name is
 * declared in the header named beside it. */
#pragma once

#define HOST_ITEMINFO_NAME "LW Item Info 3"                 /* items.h: HostItemInfo */
#define HOST_OBJECTINFO_NAME "LW Object Info 5"             /* objects.h: HostObjectInfo */
#define HOST_OBJECTINFO_NAME_4 "LW Object Info 4"
#define HOST_OBJECTINFO_NAME_3 "LW Object Info 3"
#define HOST_SCENEINFO_NAME "LW Scene Info 4"               /* scene.h: HostSceneInfo */
#define HOST_SCENEINFO_NAME_3 "LW Scene Info 3"
#define HOST_SCENEINFO_NAME_2 "LW Scene Info 2"
#define HOST_CAMERAINFO_NAME "LW Camera Info 3"             /* camera.h: HostCameraInfo */
#define HOST_LIGHTINFO_NAME "LW Light Info"                 /* light.h: HostLightInfo */
#define HOST_SURFACEFUNCS_NAME "Surface Functions 3"        /* surface.h: HostSurfaceFuncs */
#define HOST_SURFACEFUNCS_NAME_2 "Surface Functions 2"
#define HOST_MESSAGES_NAME "Info Messages 2"                /* messages.h: HostMessageFuncs */
#define HOST_MTUTIL_NAME "MultiThreading Utilities"         /* mtutil.h: HostMTUtilFuncs */
#define HOST_RENDERMEMORY_NAME "Global Render Memory"       /* memory.h: HostMemoryFuncs */
#define HOST_SCENEEDITOR_NAME "SceneEditorGlobal"           /* scene_editor.h: HostSceneEditor */
#define HOST_PRODUCTINFO_NAME "Product Info"                /* product.h: HostProductInfo */
#define HOST_TIMEINFO_NAME "LW Time Info"                   /* timeinfo.h: HostTimeInfo */
#define HOST_IMAGELIST_NAME "LW Image List 4"               /* images.h: HostImageList */
#define HOST_IMAGELIST_NAME_3 "LW Image List 3"
#define HOST_IMAGEUTIL_NAME "Image Utility"                 /* images.h: HostImageUtil */
#define HOST_FILEREQUEST_NAME "File Request"                /* requesters.h: HostFileRequestFuncs */
#define HOST_COLORPICKER_NAME "Color Picker"                /* requesters.h: HostColorPickerFuncs */
#define HOST_DIRECTORY_NAME "Directory Info"                /* directory.h: HostDirectoryFuncs */
#define HOST_TEXTUREFUNCS_NAME "Texture Functions 3"        /* texture.h: HostTextureFuncs */
#define HOST_TEXTUREFUNCS_NAME_1 "Texture Functions"
#define HOST_TEXTUREEDITOR_NAME "Texture Editor"           /* texture.h: HostTextureEditorFuncs */
#define HOST_ENVELOPEFUNCS_NAME "Envelope Functions"       /* vparm.h: HostEnvelopeFuncs */
#define HOST_VPARMFUNCS_NAME "VParm Functions"             /* vparm.h: HostVParmFuncs */
#define HOST_PRESETSHELF_NAME "PresetShelfFuncs"           /* presets.h: HostPresetShelfFuncs */
#define HOST_FILEIO_NAME "File IO"                         /* presets.h: HostFileIOFuncs */
#define HOST_INSTUPDATE_NAME "Instance Update"             /* presets.h: HostInstUpdateFunc */
#define HOST_PANELFUNCS_NAME "LWPanelServices"            /* panel.h: HostPanelFuncs */
#define HOST_RASTERFUNCS_NAME "RasterServices"            /* panel.h: HostRasterFuncs */
#define HOST_DYNACONVERT_NAME "LWM: Dynamic Conversion"   /* panel.h: HostDynaConvertFuncs */
#define HOST_XPANELFUNCS_NAME "LWXPanel"                  /* xpanel.h: HostXPanelFuncs */
