// Session preparation: the player's selection becomes the committed plan that the
// runtime starts. Local play saves the selection; an online session does not.
#include "mods/mods.h"

#include <cstdio>

static bool fail_session(ModManager &manager, std::string *error)
{
    if (error && error != &manager.last_error)
        *error = manager.last_error;
    return false;
}

// The first problem of a failed plan, named with its feature, and how many more
// there are: the launcher's status line shows this much, and a run without the
// launcher names its problems by it.
static std::string plan_problems(const ModPlan &plan)
{
    if (plan.diagnostics.empty())
        return "";
    const ModDiagnostic &d = plan.diagnostics.front();
    std::string text = d.package + "/" + d.feature + ": " + d.message;
    // A part that another follows ends as a sentence, so the next one does not run into it.
    auto then = [&text](const std::string &part) {
        const char last = text.back();
        if (last != '.' && last != '!' && last != '?')
            text += ".";
        text += " " + part;
    };
    // A plugin the program lacks is named: the player sees which one the package wants.
    if (d.key.rfind("plugin:", 0) == 0 && d.other_feature.empty())
        then("Plugin: " + d.key.substr(7) + ".");
    // The other feature, unless the message names it already (a missing requirement).
    const std::string other = d.other_package + "/" + d.other_feature;
    if (!d.other_feature.empty() && d.message.find(other) == std::string::npos)
        then("With " + other + ".");
    // A problem between two features is listed on both sides; its mirror is not one more.
    size_t more = 0;
    for (size_t i = 1; i < plan.diagnostics.size(); i++) {
        const ModDiagnostic &o = plan.diagnostics[i];
        more += !(o.key == d.key && o.package == d.other_package && o.feature == d.other_feature &&
                  o.other_package == d.package && o.other_feature == d.feature);
    }
    if (more > 0)
        then(std::to_string(more) + " more.");
    return text;
}

// What stops Play, by the first problem: a conflict between features, or a feature
// that cannot run here at all (another ROM, a missing file, a plugin this program lacks).
static const char *plan_refusal(const ModPlan &plan)
{
    const std::string key = plan.diagnostics.empty() ? std::string() : plan.diagnostics.front().key;
    auto kind = [&](const char *prefix) { return key.rfind(prefix, 0) == 0; };
    if (kind("target:"))
        return "Turn off the highlighted mod features this ROM does not support before Play.";
    if (kind("external-rom:") || kind("hd-pack:"))
        return "Select the files the highlighted mod features need, or turn them off, before Play.";
    if (kind("plugin:") && plan.diagnostics.front().other_feature.empty())
        return "Turn off the highlighted mod features this program cannot run before Play.";
    if (kind("option:"))
        return "Set the highlighted mod options to values they allow before Play.";
    return "Resolve the highlighted mod conflicts before Play.";
}

// PACKAGE:VERSION:FEATURE of the plan's HD pack, the key staging records; empty
// when the plan starts none.
static std::string running_hd_pack_key(ModManager &manager, const ModPlan &plan)
{
    std::string key;
    for (const ModActivation &activation : plan.activations) {
        if (activation.plugin != "vurudove.hd-pack")
            continue;
        if (const ModPackage *package = manager.active_package(activation.package))
            key = package->id + ":" + package->version + ":" + activation.feature;
    }
    return key;
}

bool ModManager::prepare_session(const std::filesystem::path &image, std::string *error, bool local)
{
    if (!ready)
        return true;

    // From here on a failure leaves nothing committed, so no plugin starts from it.
    refused_problems.clear();
    committed_plan = ModPlan();
    committed_resources.clear();
    committed = false;
    // A running game keeps drawing with the pack it staged at its start.
    if (!session_active) {
        hd_directory.clear();
        hd_overlay.clear();
        hd_original.clear();
        hd_descriptor = ModHdDescriptor();
        hd_key.clear();
    }

    if (!image.empty()) {
        std::string identity;
        if (!stock_rom_identity(image, identity, &last_error))
            return fail_session(*this, error);
        if (identity != target_crc32) {
            last_error = "The selected ROM does not match this mod catalog target. (The selected image's CRC-32 is " +
                         identity + "; the catalog expects " + target_crc32 + ".)";
            return fail_session(*this, error);
        }
    }

    // Every verification of this preparation reads its file again.
    rom_checks.clear();
    plan = evaluate();
    if (!plan.ok) {
        for (const ModDiagnostic &d : plan.diagnostics)
            std::fprintf(stderr, "[Mods] %s/%s: %s (%s)\n", d.package.c_str(), d.feature.c_str(), d.message.c_str(),
                         d.key.c_str());
        refused_problems = plan_problems(plan);
        last_error = plan_refusal(plan);
        if (!refused_problems.empty())
            last_error += " (" + refused_problems + ")";
        return fail_session(*this, error);
    }
    if (!check_commit(*this, plan, &last_error))
        return fail_session(*this, error);
    if (!session_active) {
        if (!stage_hd_pack(*this, plan, image, &last_error)) {
            committed_resources.clear();
            return fail_session(*this, error);
        }
    } else if (running_hd_pack_key(*this, plan) != hd_key) {
        // The pack's textures were loaded when the game started; another one needs a restart.
        last_error = "Change the HD pack in the launcher, then restart the game.";
        committed_resources.clear();
        return fail_session(*this, error);
    }
    if (local && !save_mod_state(*this, &last_error)) {
        committed_resources.clear();
        if (!session_active)
            hd_descriptor = ModHdDescriptor();
        return fail_session(*this, error);
    }
    committed_plan = plan;
    committed = true;
    last_error.clear();
    return true;
}
