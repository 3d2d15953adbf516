// SPDX-License-Identifier: GPL-3.0-or-later
// Global memory: moveable blocks behind 16-bit handles, locked to get their
// address. New blocks are filled with a visible byte rather than zeros; when
// the desktop asks for it, an unlocked block moves on its last unlock (the
// old bytes are overwritten and freed), so a pointer kept past GlobalUnlock
// points into freed memory.
//
// Fuzz builds (GLOMPH_FUZZ_BUILD) run the program over and over, and there
// allocating, filling and moving a block of 480,800 bytes on every last
// unlock costs more than all the rest. In them a freed block's storage is
// kept for the next block of its slot, and an unlocked block stays where it
// is but is poisoned for AddressSanitizer while it is unlocked (and while
// freed), so that a pointer kept past GlobalUnlock still faults at its first
// use.
#include <cstring>
#include <new>

#if defined(GLOMPH_FUZZ_BUILD)
#include <sanitizer/asan_interface.h>
#include <array>
#endif

#include "layer_state.h"
#include "model.h"

using namespace layer;

namespace {

bool desktop_moves_blocks() {
    const State& s = state();
    return s.desktop != nullptr && s.desktop->moves_unlocked_blocks();
}

#if defined(GLOMPH_FUZZ_BUILD)
// The storage of each slot's last freed block, kept for the next one.
struct SpareStorage {
    std::unique_ptr<std::uint8_t[]> bytes;
    DWORD size = 0;
};
std::array<SpareStorage, max_blocks> spare_storage;

std::unique_ptr<std::uint8_t[]> storage_for(std::size_t slot, DWORD bytes) {
    SpareStorage& spare = spare_storage[slot];
    if (spare.bytes && spare.size >= bytes) {
        ASAN_UNPOISON_MEMORY_REGION(spare.bytes.get(), bytes);
        return std::move(spare.bytes);
    }
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[bytes]);
}

void release_storage(std::size_t slot, BlockSlot& b) {
    ASAN_POISON_MEMORY_REGION(b.bytes.get(), b.size);
    spare_storage[slot] = SpareStorage{std::move(b.bytes), b.size};
}

void block_unlocked(BlockSlot& b) {
    if ((b.flags & GMEM_MOVEABLE) && desktop_moves_blocks())
        ASAN_POISON_MEMORY_REGION(b.bytes.get(), b.size);
}

void block_locked(BlockSlot& b) { ASAN_UNPOISON_MEMORY_REGION(b.bytes.get(), b.size); }

// A new block starts unlocked.
void block_allocated(BlockSlot& b) { block_unlocked(b); }
#else
std::unique_ptr<std::uint8_t[]> storage_for(std::size_t, DWORD bytes) {
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[bytes]);
}

void release_storage(std::size_t, BlockSlot& b) { b.bytes.reset(); }

// The block moves: its bytes go to new storage, the old is overwritten and freed.
void block_unlocked(BlockSlot& b) {
    if (!(b.flags & GMEM_MOVEABLE) || !desktop_moves_blocks()) return;
    std::unique_ptr<std::uint8_t[]> moved(new (std::nothrow) std::uint8_t[b.size]);
    if (moved) {
        std::memcpy(moved.get(), b.bytes.get(), b.size);
        std::memset(b.bytes.get(), left_block_byte, b.size);
        b.bytes = std::move(moved);
    }
}

void block_locked(BlockSlot&) {}

void block_allocated(BlockSlot&) {}
#endif

}  // namespace

BlockSlot* layer::block_slot(HGLOBAL block) { return used_slot(state().blocks, block, Kind::global); }

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) {
    State& s = state();
    if (s.desktop != nullptr && !s.desktop->grant_memory(flags, bytes)) {
        return 0;
    }
    if (bytes == 0) {
        return 0;
    }
    const std::size_t i = free_slot(s.blocks);
    if (i == max_blocks) return 0;
    BlockSlot& b = s.blocks[i];
    b.bytes = storage_for(i, bytes);
    if (!b.bytes) {
        return 0;
    }
    std::memset(b.bytes.get(), (flags & GMEM_ZEROINIT) ? 0 : fresh_block_byte, bytes);
    b.used = true;
    b.flags = flags;
    b.size = bytes;
    b.locks = 0;
    block_allocated(b);
    return make_handle(Kind::global, static_cast<std::uint16_t>(i));
}

HGLOBAL GlobalFree(HGLOBAL block) {
    BlockSlot* b = block_slot(block);
    if (b == nullptr || b->locks != 0) {
        return block;
    }
    release_storage(static_cast<std::size_t>(b - state().blocks.data()), *b);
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
    if (b->locks++ == 0) block_locked(*b);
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
    block_unlocked(*b);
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
            views.push_back(
                {make_handle(Kind::global, static_cast<std::uint16_t>(i)), b.size, b.flags, b.locks});
        }
    }
    return views;
}
