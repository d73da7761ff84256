// A program started the way the end-to-end tests start kor-cli and kor-sim, whose only job is to prove
// that scripts/sanitize.sh reads the sanitizer reports of every process a test starts, not only those of
// the test itself. With KOR_SANITIZER_CANARY=overflow in its environment it reads one byte past a heap
// block (AddressSanitizer's report), with =undefined it overflows a signed integer (UndefinedBehavior-
// Sanitizer's); nothing visible in a normal build, and otherwise it does nothing.

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main() {
    const char* what = std::getenv("KOR_SANITIZER_CANARY");
    if (what != nullptr && std::strcmp(what, "undefined") == 0) {
        // A signed overflow: UndefinedBehaviorSanitizer's report goes to standard error.
        volatile int big = 0x7fffffff;
        const int sum = big + 1;
        return sum == 0 ? 3 : 0;
    }
    if (what == nullptr || std::strcmp(what, "overflow") != 0) return 0;
    const volatile std::size_t size = 8; // read at run time, so the compiler cannot see the overflow
    char* block = static_cast<char*>(std::calloc(size, 1));
    char copy[16] = {};
    // One byte past the block (AddressSanitizer's heap-buffer-overflow); the copy is printed, so the
    // read cannot be left out.
    std::memcpy(copy, block, size + 1);
    std::fwrite(copy, 1, sizeof copy, stdout);
    std::free(block);
    std::puts("wrote past the block");
    return 0;
}
