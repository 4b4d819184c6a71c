// "Product Info": the host product's name and version word (default version 9.6).
#pragma once

#include <cstdint>

#include "hostapi/product.h"

namespace vhost {

class ProductInfo {
public:
    ProductInfo() { setVersion(9, 6, 0); }
    // Major and minor 0-15, build 0-65535; values outside are cut to their bits.
    void setVersion(unsigned major, unsigned minor, unsigned build = 0) {
        record_.versionWord = ((major & 0xFu) << 20) | ((minor & 0xFu) << 16) | (build & 0xFFFFu);
    }
    const HostProductInfo& record() const { return record_; }

private:
    HostProductInfo record_{0, "vhost"};
};

}  // namespace vhost
