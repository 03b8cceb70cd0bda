// The X24C01 and X24C02 serial EEPROMs of the Bandai boards: a two-wire
// protocol of START and STOP conditions (data changing while the clock is
// high), bytes clocked in on rising clock edges, acknowledges driven while the
// clock is low, and a page write of up to four bytes that the chip commits
// some time after STOP, ignoring its lines until it has.
#include "machine/cart_internal.h"

namespace {

enum : uint8_t { IDLE = 0, DEVICE = 1, WORD_ADDRESS = 2, WRITE_DATA = 3, ACK = 4, SENDING = 5, MASTER_ACK = 6 };

// CPU cycles from STOP until a page write is stored.
constexpr uint64_t COMMIT_DELAY = 8949;

bool data_bit_low(const CycEeprom* e, unsigned bit) { return !((e->data[e->address] >> (7 - bit)) & 1); }

void received_byte(CycEeprom* e)
{
    switch (e->state) {
    case DEVICE:
        if (e->size == 128) {
            // X24C01: the first byte is the word address and the read bit.
            e->address = e->shift >> 1;
            e->next_state = (e->shift & 1) ? SENDING : WRITE_DATA;
        } else if ((e->shift >> 1) == 0x50) {
            e->next_state = (e->shift & 1) ? SENDING : WORD_ADDRESS;
        } else {
            e->next_state = IDLE;  // another device's address: no acknowledge
        }
        break;
    case WORD_ADDRESS:
        e->address = uint8_t(e->shift & (e->size - 1));
        e->next_state = WRITE_DATA;
        break;
    default: {  // WRITE_DATA
        unsigned i = e->address & 3;
        e->pending[i] = e->shift;
        e->pending_mask |= uint8_t(1u << i);
        e->pending_page = e->address & 0xFC;
        // The address counter wraps inside its four-byte page.
        e->address = uint8_t((e->address & ~3u) | ((e->address + 1) & 3));
        e->next_state = WRITE_DATA;
        break;
    }
    }
    e->state = ACK;
    e->ack_phase = 0;
    e->bit_count = 0;
}

}  // namespace

void cyc_eeprom_commit_due(CycEeprom* e, uint64_t cycle)
{
    if (!e->commit_cycle || cycle < e->commit_cycle)
        return;
    for (unsigned i = 0; i < 4; ++i)
        if (e->pending_mask & (1u << i))
            e->data[(e->pending_page + i) & 0xFF] = e->pending[i];
    e->commit_cycle = 0;
    e->pending_mask = 0;
}

void cyc_eeprom_clock(CycEeprom* e, unsigned scl, unsigned sda, uint64_t cycle)
{
    if (e->size == 0)
        return;
    cyc_eeprom_commit_due(e, cycle);
    if (e->commit_cycle)
        return;  // busy with a page write
    scl &= 1;
    sda &= 1;
    if (scl && !e->scl) {
        switch (e->state) {
        case DEVICE: case WORD_ADDRESS: case WRITE_DATA:
            e->shift = uint8_t(e->shift * 2 + sda);
            if (++e->bit_count == 8)
                received_byte(e);
            break;
        case SENDING:
            e->bit_count++;
            break;
        case MASTER_ACK:
            e->ack_phase = 1;
            e->next_state = sda ? IDLE : SENDING;
            break;
        case ACK:
            if (e->ack_phase == 1)
                e->ack_phase = 2;
            break;
        default:
            break;
        }
    } else if (scl && e->scl && sda != e->sda && !e->sda_low) {
        if (sda) {
            // STOP: a page write begins its commit.
            e->state = IDLE;
            if (e->pending_mask)
                e->commit_cycle = cycle + COMMIT_DELAY;
        } else {
            // START.
            e->state = DEVICE;
            e->pending_mask = 0;
            e->bit_count = 0;
            e->shift = 0;
        }
    } else if (!scl && e->scl) {
        switch (e->state) {
        case ACK:
            if (e->ack_phase == 0) {
                e->ack_phase = 1;
                e->sda_low = e->next_state != IDLE;
            } else if (e->ack_phase == 2) {
                e->sda_low = 0;
                e->state = e->next_state;
                e->bit_count = 0;
                if (e->state == SENDING)
                    e->sda_low = data_bit_low(e, 0);
            }
            break;
        case SENDING:
            if (e->bit_count >= 8) {
                e->state = MASTER_ACK;
                e->ack_phase = 0;
                e->address = uint8_t((e->address + 1) & (e->size - 1));
                e->sda_low = 0;
            } else {
                e->sda_low = data_bit_low(e, e->bit_count);
            }
            break;
        case MASTER_ACK:
            if (e->ack_phase) {
                e->state = e->next_state;
                e->bit_count = 0;
                e->sda_low = e->next_state == SENDING && data_bit_low(e, 0);
            }
            break;
        default:
            break;
        }
    }
    e->scl = uint8_t(scl);
    e->sda = uint8_t(sda);
}
