// Stand-in: netplay lobby pages, modals and script commands. This edition has
// no netplay: "netplay:" is refused.
#include "launcher/pending/pending.h"

#include <imgui.h>

int qui_netplay_script_command(QuiModel *, const char *) { return -1; }
void qui_netplay_name_edit_begin(QuiModel *) {}
void qui_lobby_footer_reset() {}
void qui_lobby_clear_pending_swaps(QuiModel *) {}
void qui_lobby_clear_chat_focus(QuiModel *) {}
bool qui_lobby_lan_room(const QuiModel *) { return false; }
void qui_netplay_modals(QuiModel *, const QuiTheme *) {}
void qui_page_netplay_lobbies(QuiModel *, const QuiTheme *) { ImGui::TextUnformatted("NETPLAY"); }
void qui_page_netplay_room(QuiModel *, const QuiTheme *) { ImGui::TextUnformatted("LOBBY"); }
void qui_page_netplay_mode(QuiModel *, const QuiTheme *) { ImGui::TextUnformatted("NETPLAY"); }
void qui_page_netplay_sign_in(QuiModel *, const QuiTheme *) { ImGui::TextUnformatted("SIGN IN"); }
