// The stub's first instructions on x86-64: the kernel's stack handed to sfxStart
// (stub_runtime.cc). Its block copies are the Windows stub's too
// (platform/freestanding/block_copies_x86_64.cc).
extern "C" {

asm(".text\n"
    ".global _start\n"
    "_start:\n"
    "    xor %ebp, %ebp\n"
    "    mov %rsp, %rdi\n"
    "    and $-16, %rsp\n"
    "    call sfxStart\n"
    "    hlt\n");

}  // extern "C"
