; NES 2.0 header: a UxROM board with bus conflicts, 128 KB of PRG ROM, 8 KB of CHR-RAM.

.segment "HEADER"
        .byte "NES", $1A
        .byte 8                 ; PRG ROM: eight 16 KB banks
        .byte 0                 ; no CHR ROM: the tiles are copied into CHR-RAM
        .byte $21               ; mapper 2 (low nibble in bits 4-7); vertical mirroring
        .byte $08               ; NES 2.0 signature; plain console
        .byte $20               ; submapper 2: writes conflict with the ROM on the bus
        .byte $00               ; no high size bits
        .byte $00               ; no PRG-RAM
        .byte $07               ; CHR-RAM of 64 << 7 = 8 KB, none battery-backed
        .byte $00               ; NTSC timing
        .byte $00, $00          ; no Vs. System type, no miscellaneous ROMs
        .byte $01               ; standard controllers
