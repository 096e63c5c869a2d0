#include <stdio.h>

int main(void) {
    puts("hello from an extracted file");
    return 0;
}
