; Bank 1: the tiles, copied into CHR-RAM at power-on.

.include "demo.inc"

.export tiles

; A tile in colour 1 only: eight rows of the low plane, the high plane clear.
.macro mono r0, r1, r2, r3, r4, r5, r6, r7
        .byte r0, r1, r2, r3, r4, r5, r6, r7
        .res 8, $00
.endmacro

.segment "BANK1"
tiles:
        ; TILE_BLANK
        .res 16, $00
        ; TILE_EDGE_H, TILE_EDGE_V: a double line through the middle
        mono $00, $00, $00, $FF, $FF, $00, $00, $00
        mono $18, $18, $18, $18, $18, $18, $18, $18
        ; the four corners, joining the edges
        mono $00, $00, $00, $1F, $1F, $18, $18, $18
        mono $00, $00, $00, $F8, $F8, $18, $18, $18
        mono $18, $18, $18, $1F, $1F, $00, $00, $00
        mono $18, $18, $18, $F8, $F8, $00, $00, $00
        ; TILE_BALL: colour 1 with a colour 3 centre
        .byte $3C, $7E, $FF, $FF, $FF, $FF, $7E, $3C
        .byte $00, $00, $18, $3C, $3C, $18, $00, $00
        ; TILE_PATTERN_A: a diamond in colour 2
        .res 8, $00
        .byte $18, $3C, $7E, $FF, $FF, $7E, $3C, $18
        ; TILE_PATTERN_B: a smaller diamond in colour 3
        .byte $00, $18, $3C, $7E, $7E, $3C, $18, $00
        .byte $00, $18, $3C, $7E, $7E, $3C, $18, $00

        .res TILE_LETTERS * 16 - (* - tiles), $00
        mono %01111000, %01000100, %01000010, %01000010, %01000010, %01000100, %01111000, 0 ; D
        mono %01111110, %01000000, %01000000, %01111100, %01000000, %01000000, %01111110, 0 ; E
        mono %01000010, %01000010, %01000010, %01111110, %01000010, %01000010, %01000010, 0 ; H
        mono %01000010, %01100110, %01011010, %01011010, %01000010, %01000010, %01000010, 0 ; M
        mono %01000010, %01100010, %01010010, %01001010, %01000110, %01000010, %01000010, 0 ; N
        mono %00111100, %01000010, %01000010, %01000010, %01000010, %01000010, %00111100, 0 ; O
        mono %01111100, %01000010, %01000010, %01111100, %01001000, %01000100, %01000010, 0 ; R
        mono %01111110, %00011000, %00011000, %00011000, %00011000, %00011000, %00011000, 0 ; T
        mono %01000010, %01000010, %01000010, %01000010, %01000010, %01000010, %00111100, 0 ; U
        mono %01000010, %01000010, %01000010, %01000010, %00100100, %00100100, %00011000, 0 ; V

        .res TILE_PAGES * 256 - (* - tiles), $00
