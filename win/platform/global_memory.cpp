// Global memory: moveable blocks behind 16-bit handles, locked to get their
// address. New blocks are filled with a visible byte rather than zeros; when
// the desktop asks for it, an unlocked block moves on its last unlock (the
// old bytes are overwritten and freed), so a pointer kept past GlobalUnlock
// points into freed memory.
#include <cstring>
#include <new>

#include "layer_state.h"
#include "model.h"

using namespace layer;

BlockSlot* layer::block_slot(HGLOBAL block) { return used_slot(state().blocks, block, Kind::global); }

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) {
    State& s = state();
    if (s.desktop != nullptr && !s.desktop->grant_memory(flags, bytes)) {
        return 0;
    }
    if (bytes == 0) {
        return 0;
    }
    for (std::size_t i = 0; i < max_blocks; ++i) {
        BlockSlot& b = s.blocks[i];
        if (b.used) {
            continue;
        }
        b.bytes.reset(new (std::nothrow) std::uint8_t[bytes]);
        if (!b.bytes) {
            return 0;
        }
        std::memset(b.bytes.get(), (flags & GMEM_ZEROINIT) ? 0 : fresh_block_byte, bytes);
        b.used = true;
        b.flags = flags;
        b.size = bytes;
        b.locks = 0;
        return make_handle(Kind::global, static_cast<std::uint16_t>(i));
    }
    return 0;
}

HGLOBAL GlobalFree(HGLOBAL block) {
    BlockSlot* b = block_slot(block);
    if (b == nullptr || b->locks != 0) {
        return block;
    }
    b->bytes.reset();
    b->used = false;
    b->size = 0;
    return 0;
}

void* GlobalLock(HGLOBAL block) {
    BlockSlot* b = block_slot(block);
    if (b == nullptr) {
        return nullptr;
    }
    State& s = state();
    if (s.desktop != nullptr && !s.desktop->grant_lock(block)) {
        return nullptr;
    }
    if (b->locks == 0xFFFF) {
        return nullptr;
    }
    ++b->locks;
    return b->bytes.get();
}

BOOL GlobalUnlock(HGLOBAL block) {
    BlockSlot* b = block_slot(block);
    if (b == nullptr || b->locks == 0) {
        return FALSE;
    }
    --b->locks;
    if (b->locks != 0) {
        return TRUE;
    }
    State& s = state();
    if ((b->flags & GMEM_MOVEABLE) && s.desktop != nullptr && s.desktop->moves_unlocked_blocks()) {
        std::unique_ptr<std::uint8_t[]> moved(new (std::nothrow) std::uint8_t[b->size]);
        if (moved) {
            std::memcpy(moved.get(), b->bytes.get(), b->size);
            std::memset(b->bytes.get(), left_block_byte, b->size);
            b->bytes = std::move(moved);
        }
    }
    return FALSE;
}

DWORD GlobalSize(HGLOBAL block) {
    BlockSlot* b = block_slot(block);
    return b == nullptr ? 0 : b->size;
}

std::vector<GlobalBlockView> global_blocks() {
    std::vector<GlobalBlockView> views;
    const State& s = state();
    for (std::size_t i = 0; i < max_blocks; ++i) {
        const BlockSlot& b = s.blocks[i];
        if (b.used) {
            views.push_back({make_handle(Kind::global, static_cast<std::uint16_t>(i)), b.size,
                             b.flags, b.locks});
        }
    }
    return views;
}
