// Finished alpha images, one per distinct ShapeSpec, shared by every drawable and position.
#include <cstring>
#include <memory>
#include <unordered_map>

#include "draw/raster.h"
#include "draw/style.h"

namespace {

uint64_t mix(uint64_t h, uint64_t v) {
    // FNV-1a over the value's bytes keeps every field significant.
    for (int i = 0; i < 8; ++i) {
        h ^= (v >> (8 * i)) & 0xff;
        h *= 1099511628211ull;
    }
    return h;
}

struct SpecHash {
    size_t operator()(const ShapeSpec& s) const {
        uint64_t h = 14695981039346656037ull;
        for (int v : {s.width, s.height, s.radius, s.border, s.shadow_dy, s.shadow_blur})
            h = mix(h, static_cast<uint32_t>(v));
        // 0.0 and -0.0 compare equal, so they must hash alike.
        const double alpha = s.shadow_alpha == 0 ? 0.0 : s.shadow_alpha;
        uint64_t bits;
        std::memcpy(&bits, &alpha, sizeof bits);
        h = mix(h, bits);
        for (Rgb c : {s.top, s.bottom, s.border_color, s.backdrop}) {
            h = mix(h, static_cast<uint32_t>(c.r));
            h = mix(h, static_cast<uint32_t>(c.g));
            h = mix(h, static_cast<uint32_t>(c.b));
        }
        return static_cast<size_t>(h);
    }
};

// Shared, so that a frame's record keeps the images it composited over alive when the cache empties.
using ShapeCache = std::unordered_map<ShapeSpec, std::shared_ptr<const ShapeImage>, SpecHash>;

ShapeCache& shape_cache() {
    static auto* cache = new ShapeCache;
    return *cache;
}

}  // namespace

std::shared_ptr<const ShapeImage> shared_shape(const ShapeSpec& spec) {
    auto& cache = shape_cache();
    auto hit = cache.find(spec);
    if (hit != cache.end()) {
        ++cache_stats.shape_hits;
        return hit->second;
    }
    ++cache_stats.shape_misses;
    static uint64_t next_serial = 0;
    ShapeImage image = render_shape_alpha(spec);
    image.partial = partial_rects(image);
    image.opaque = opaque_rects(image, image.partial);
    image.serial = ++next_serial;
    // Emptying everything at the bound is cheaper to reason about than an eviction order, and keeps memory
    // bounded while a window is being resized through many sizes.
    if (cache.size() > static_cast<size_t>(shape_cache_bound)) cache.clear();
    return cache.emplace(spec, std::make_shared<const ShapeImage>(std::move(image))).first->second;
}

const ShapeImage& cached_shape(const ShapeSpec& spec) {
    return *shared_shape(spec);
}

size_t shape_cache_size() {
    return shape_cache().size();
}
