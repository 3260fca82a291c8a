// The meter key store leaves no copy of a key in freed memory. This test
// binary replaces the global operator new and delete: every block given
// back while a key is being watched is searched for the key's bytes before
// it is freed. (POSIX: the size of an unsized delete comes from glibc.)
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "mbus/core/meter_keys.h"

namespace {

std::atomic<bool> watching{false};
std::uint8_t watched[16];
std::atomic<int> blocksWithTheKey{0};

void look(void* block, std::size_t size) {
    if (!watching || !block || size < sizeof watched) return;
    const auto* bytes = static_cast<const unsigned char*>(block);
    if (std::search(bytes, bytes + size, watched, watched + sizeof watched) != bytes + size) ++blocksWithTheKey;
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
    if (block) look(block, malloc_usable_size(block));
    std::free(block);
}
void operator delete(void* block, std::size_t size) noexcept {
    look(block, size);
    std::free(block);
}

namespace {

Aes128Key keyNumber(int n) {
    Aes128Key key;
    for (int i = 0; i < 16; ++i) key.bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    key.bytes[15] = static_cast<std::uint8_t>(n);
    return key;
}

SecondaryAddress address(int n) {
    SecondaryAddress a{};
    a.identification = static_cast<std::uint32_t>(0x10000000 + n);
    a.medium = 7;
    return a;
}

}  // namespace

TEST(MeterKeyWipe, NoKeyStaysInFreedMemoryWhenTheListGrowsShrinksIsCopiedOrGoes) {
    // The first key is watched: it lies in every block the list ever had.
    const Aes128Key first = keyNumber(1);
    std::memcpy(watched, first.bytes, sizeof watched);
    watching = true;
    {
        MeterKeys keys;
        for (int n = 1; n <= 40; ++n) keys.addSecondary(address(n), keyNumber(n));  // the list grows many times
        for (int n = 1; n <= 40; ++n) keys.addPrimary(n, keyNumber(n));
        EXPECT_TRUE(keys.removeSecondary(address(1)));
        MeterKeys copy(keys);
        MeterKeys small;
        small.addPrimary(3, keyNumber(3));
        copy = small;  // the copy's keys are cleared before it takes the small table's
        keys = small;
        ASSERT_NE(copy.find(nullptr, 3), nullptr);
    }
    watching = false;
    EXPECT_EQ(blocksWithTheKey.load(), 0);
}

TEST(MeterKeyWipe, TheWatchFindsAKeyInABlockThatIsNotWiped) {
    // The check itself: a plain block with the key is seen when it is freed.
    const Aes128Key key = keyNumber(2);
    std::memcpy(watched, key.bytes, sizeof watched);
    blocksWithTheKey = 0;
    auto* plain = new Aes128Key(key);
    watching = true;
    delete plain;
    watching = false;
    EXPECT_EQ(blocksWithTheKey.load(), 1);
}
