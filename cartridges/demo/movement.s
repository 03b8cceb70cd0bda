; Bank 3: moving the ball with the d-pad, called once a frame.

.include "demo.inc"

.export move_sprite
.importzp pads, sprite_x, sprite_y
.import oam_buffer

.segment "BANK3"

; Moves the ball one pixel per held direction, inside the picture, and writes it to
; sprite 0 of the OAM buffer for the next frame's DMA.
move_sprite:
        lda pads
        and #BUTTON_RIGHT
        beq @not_right
        lda sprite_x
        cmp #SPRITE_X_MAX
        bcs @not_right
        inc sprite_x
@not_right:
        lda pads
        and #BUTTON_LEFT
        beq @not_left
        lda sprite_x
        cmp #SPRITE_X_MIN + 1
        bcc @not_left
        dec sprite_x
@not_left:
        lda pads
        and #BUTTON_DOWN
        beq @not_down
        lda sprite_y
        cmp #SPRITE_Y_MAX
        bcs @not_down
        inc sprite_y
@not_down:
        lda pads
        and #BUTTON_UP
        beq @not_up
        lda sprite_y
        cmp #SPRITE_Y_MIN + 1
        bcc @not_up
        dec sprite_y
@not_up:
        lda sprite_y
        sta oam_buffer + 0
        lda #TILE_BALL
        sta oam_buffer + 1
        lda #$00                ; palette 0, in front of the background
        sta oam_buffer + 2
        lda sprite_x
        sta oam_buffer + 3
        rts
