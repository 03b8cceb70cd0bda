; Bank 7, fixed at $C000: start-up, the frame's work in the NMI handler, bank switching.

.include "demo.inc"

.import tiles, draw_background, move_sprite
.exportzp pads, sprite_x, sprite_y
.export oam_buffer

TONE_PERIOD = 253               ; 1789773 / (16 * 440) - 1: A4 on pulse 1

.segment "ZEROPAGE"
pads:        .res 1             ; both controllers together: either one plays
pads_before: .res 1
pad1:        .res 1
pad2:        .res 1
sprite_x:    .res 1
sprite_y:    .res 1
ptr:         .res 2

.segment "OAM"
oam_buffer:  .res 256           ; copied to the PPU by DMA every frame

.segment "CODE"

reset:
        sei
        cld
        ldx #$40
        stx JOY2                ; no APU frame IRQ
        ldx #$FF
        txs
        inx
        stx PPUCTRL             ; no NMI until the picture is ready
        stx PPUMASK             ; rendering off
        stx DMC_FREQ            ; no DMC IRQ
        bit PPUSTATUS           ; drop a vblank flag left from before reset

@vblank1:                       ; the PPU ignores writes until its second vblank
        bit PPUSTATUS
        bpl @vblank1

        lda #$00
        tax
@clear_ram:
        sta $0000, x
        sta $0100, x
        sta $0300, x
        sta $0400, x
        sta $0500, x
        sta $0600, x
        sta $0700, x
        inx
        bne @clear_ram
        lda #$FF                ; sprites below the picture are hidden
@hide_sprites:
        sta oam_buffer, x
        inx
        bne @hide_sprites

@vblank2:
        bit PPUSTATUS
        bpl @vblank2

        lda #BANK_TILES
        jsr select_bank
        jsr copy_tiles
        lda #BANK_BACKGROUND
        jsr select_bank
        jsr draw_background

        lda #$30                ; pulse 1 silent: constant volume 0
        sta SQ1_VOL
        lda #$01
        sta APU_STATUS

        lda #124
        sta sprite_x
        lda #160
        sta sprite_y

@vblank3:                       ; turn the picture on at the start of a frame
        bit PPUSTATUS
        bpl @vblank3
        lda #$00
        sta PPUSCROLL
        sta PPUSCROLL
        lda #PPUCTRL_NMI
        sta PPUCTRL
        lda #PPUMASK_SHOW
        sta PPUMASK

; Everything else happens in the NMI handler.
wait:
        jmp wait

; Copies TILE_PAGES pages of tiles from the tile bank at $8000 to pattern table 0.
copy_tiles:
        bit PPUSTATUS
        lda #$00
        sta PPUADDR
        sta PPUADDR
        lda #<tiles
        sta ptr
        lda #>tiles
        sta ptr + 1
        ldx #TILE_PAGES
        ldy #0
@byte:
        lda (ptr), y
        sta PPUDATA
        iny
        bne @byte
        inc ptr + 1
        dex
        bne @byte
        rts

; Selects the 16 KB bank at $8000 (A = bank number; Y is changed). The board ANDs the
; value written with the ROM byte at the store address, so the store goes to the
; table entry that holds the same value.
select_bank:
        tay
        sta bank_numbers, y
        rts

irq:
        rti

; The frame's work. The linker places this segment so that the controller strobe
; below starts at $DFFF and its operand lies at $E000.
.segment "NMI"
nmi:
        pha
        txa
        pha
        tya
        pha
        lda #>oam_buffer        ; sprites first: the DMA needs vblank time
        sta OAMDMA

read_pads:                      ; strobe, then eight bits from each port
        lda #$01
        sta JOY1
        lsr a
        sta JOY1
        ldx #8
@bit:
        lda JOY1
        lsr a
        rol pad1
        lda JOY2
        lsr a
        rol pad2
        dex
        bne @bit
        lda pad1
        ora pad2
        sta pads

        lda #BANK_MOVEMENT
        jsr select_bank
        jsr move_sprite
        jsr update_tone

        lda #$00                ; the scroll stays at the top left of nametable 0
        sta PPUSCROLL
        sta PPUSCROLL
        lda #PPUCTRL_NMI
        sta PPUCTRL

        pla
        tay
        pla
        tax
        pla
        rti

.assert read_pads = $DFFF, lderror, "the controller strobe must start at $DFFF"

; A held: pulse 1 plays A4; released: silence. The period is written only when A goes
; down, because writing the high byte restarts the waveform and would click.
update_tone:
        lda pads
        eor pads_before
        and #BUTTON_A
        beq @done               ; A neither went down nor up
        lda pads
        and #BUTTON_A
        beq @release
        lda #$BF                ; 50% duty, no length count, constant volume 15
        sta SQ1_VOL
        lda #$08                ; sweep off
        sta SQ1_SWEEP
        lda #<TONE_PERIOD
        sta SQ1_LO
        lda #(TONE_PERIOD >> 8) | $08   ; high period bits; a length the halt flag keeps
        sta SQ1_HI
        jmp @done
@release:
        lda #$B0
        sta SQ1_VOL
@done:
        lda pads
        sta pads_before
        rts

; One entry per bank, each holding its own number (see select_bank).
.segment "BANKTABLE"
bank_numbers:
        .byte 0, 1, 2, 3, 4, 5, 6, 7

.segment "VECTORS"
        .word nmi, reset, irq
