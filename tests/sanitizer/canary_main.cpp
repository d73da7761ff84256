// A program started the way the end-to-end tests start kor-cli and kor-sim, whose only job is to prove
// that scripts/sanitize.sh reads the sanitizer reports of every process a test starts, not only those of
// the test itself. With KOR_SANITIZER_CANARY=overflow in its environment it writes one byte past a heap
// block (a report under AddressSanitizer, nothing visible in a normal build); otherwise it does nothing.

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main() {
    const char* what = std::getenv("KOR_SANITIZER_CANARY");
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
