/* "Product Info": which host product and version the module runs in. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Parts of the version word. */
#define HOST_PRODUCT_MAJOR(word) (((word) >> 20) & 0xFu)
#define HOST_PRODUCT_MINOR(word) (((word) >> 16) & 0xFu)
#define HOST_PRODUCT_BUILD(word) ((word) & 0xFFFFu)

typedef struct HostProductInfo {
    /* Major version in bits 20-23, minor in bits 16-19, build in bits 0-15. */
    uint32_t versionWord;
    const char *productName;
} HostProductInfo;

#ifdef __cplusplus
}
#endif
