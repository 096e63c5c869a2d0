; sfxstub for DOS: the extractor stub of a self-extracting volume, for DOS 2.0 and
; later on any 8086. A volume is this program with its archive appended; running the
; volume extracts it. Build: nasm -f bin -I dos/ -o SFXSTUB.EXE dos/sfxstub.asm
cpu 8086
bits 16

%include "memory.inc"

CR                  equ 0x0D
LF                  equ 0x0A

; The MZ header: the load image is the stub alone, the minimum allocation is exactly
; the memory plan, and the stack segment is the first paragraph behind the image.
section header start=0
    db 'MZ'
    dw FILE_SIZE % 512              ; bytes in the last page
    dw (FILE_SIZE + 511) / 512      ; pages
    dw 0                            ; no relocation entries
    dw 2                            ; header paragraphs
    dw PLAN_PARAS                   ; minimum allocation
    dw 0xFFFF                       ; maximum allocation
    dw IMAGE_PARAS                  ; SS, relative to the image
    dw STACK_TOP                    ; SP
    dw 0                            ; checksum
    dw start                        ; IP
    dw 0                            ; CS, relative to the image
    dw 0x1C                         ; relocation table
    dw 0                            ; overlay
    times 32 - ($ - $$) db 0

section image follows=header vstart=0
%include "start_up.inc"
%include "command_line.inc"
%include "walk.inc"
%include "selection.inc"
%include "paths.inc"
%include "output_guards.inc"
%include "console.inc"
%include "unpack.inc"
%include "decoder.inc"
%include "crc16.inc"
%include "messages.inc"
image_end:

IMAGE_SIZE          equ image_end - start
FILE_SIZE           equ IMAGE_SIZE + 32
IMAGE_PARAS         equ (IMAGE_SIZE + 15) / 16
