; Bank 2: the palette and the background: a bordered title box on a field of diamonds.

.include "demo.inc"

.export draw_background

BOX_TOP   = 3                   ; tile rows 3-9
BOX_ROWS  = 7
BOX_LEFT  = 4                   ; tile columns 4-27
BOX_WIDTH = 24

; Text in the box is written in tile numbers.
.charmap ' ', TILE_BLANK
.charmap 'D', TILE_LETTERS + 0
.charmap 'E', TILE_LETTERS + 1
.charmap 'H', TILE_LETTERS + 2
.charmap 'M', TILE_LETTERS + 3
.charmap 'N', TILE_LETTERS + 4
.charmap 'O', TILE_LETTERS + 5
.charmap 'R', TILE_LETTERS + 6
.charmap 'T', TILE_LETTERS + 7
.charmap 'U', TILE_LETTERS + 8
.charmap 'V', TILE_LETTERS + 9

.segment "ZEROPAGE"
row:    .res 1

.segment "BANK2"

; Writes the palette, nametable 0 and its attributes. Call with rendering off.
draw_background:
        bit PPUSTATUS           ; reset the address latch
        lda #$3F
        sta PPUADDR
        lda #$00
        sta PPUADDR
        ldx #0
@palette:
        lda palette, x
        sta PPUDATA
        inx
        cpx #32
        bne @palette

        lda #$20
        sta PPUADDR
        lda #$00
        sta PPUADDR
        sta row
@row:
        ldx #0
@column:
        jsr tile_at
        sta PPUDATA
        inx
        cpx #32
        bne @column
        inc row
        lda row
        cmp #30
        bne @row

        lda #$00                ; every 16x16 area uses background palette 0
        ldx #64
@attributes:
        sta PPUDATA
        dex
        bne @attributes
        rts

; A := the tile at column X of `row`. Keeps X.
tile_at:
        lda row
        sec
        sbc #BOX_TOP
        cmp #BOX_ROWS           ; rows above the box wrap to large values
        bcs @pattern
        tay
        txa
        sec
        sbc #BOX_LEFT
        cmp #BOX_WIDTH
        bcs @pattern
        clc
        adc box_row_start, y
        tay
        lda box, y
        rts
@pattern:
        txa                     ; diamonds alternate like a chequerboard
        eor row
        and #1
        ora #TILE_PATTERN_A
        rts

box_row_start:
.repeat BOX_ROWS, i
        .byte i * BOX_WIDTH
.endrepeat

box:
        .byte TILE_CORNER_TL
        .res BOX_WIDTH - 2, TILE_EDGE_H
        .byte TILE_CORNER_TR
        .byte TILE_EDGE_V, "                      ", TILE_EDGE_V
        .byte TILE_EDGE_V, "       VORTHUNE       ", TILE_EDGE_V
        .byte TILE_EDGE_V, "                      ", TILE_EDGE_V
        .byte TILE_EDGE_V, "         DEMO         ", TILE_EDGE_V
        .byte TILE_EDGE_V, "                      ", TILE_EDGE_V
        .byte TILE_CORNER_BL
        .res BOX_WIDTH - 2, TILE_EDGE_H
        .byte TILE_CORNER_BR
.assert * - box = BOX_ROWS * BOX_WIDTH, error, "box rows are not all BOX_WIDTH tiles"

palette:
        .byte $0F, $30, $01, $11        ; background: black, white edges and text, two blues
        .byte $0F, $30, $01, $11
        .byte $0F, $30, $01, $11
        .byte $0F, $30, $01, $11
        .byte $0F, $27, $16, $30        ; sprites: an orange ball with a white centre
        .byte $0F, $27, $16, $30
        .byte $0F, $27, $16, $30
        .byte $0F, $27, $16, $30
