// The core context: one word that every operation of the glyph rasteriser core takes
// first. The front creates it; no core operation reads it.
#pragma once

namespace saffron {

struct SaffronContext {
    void* m_client = nullptr;
};

// A new context holding client; null only if the block cannot be had.
SaffronContext* createSaffronContext(void* client);
// Null is accepted.
void freeSaffronContext(SaffronContext* context);
// The stored client pointer; null for a null context.
void* saffronContextClient(const SaffronContext* context);

} // namespace saffron
