// The mod system: catalog records, the manifest and state files, the package scan,
// package-relative paths and the HD pack IPS overlay.
//
// Every fallible operation returns false and writes one English message into an
// optional error text owned by the caller (written only on failure). No operation
// lets an exception out: file-system errors come back as messages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

struct ModManager;

// ---------------------------------------------------------------------------
// Catalog records: one ModPackage per installed package version.

struct ModTarget {
    std::string game_id;
    std::string rom_crc32;  // 8 lower-case hexadecimal digits
};

// A trusted plugin that a feature claims, optionally only while one of the
// feature's options holds a given value.
struct ModPlugin {
    std::string id;
    std::string when_option;
    std::string when_value;
};

struct ModFeature {
    std::string id;
    std::string name;
    std::string description;
    std::string group = "General";
    std::string exclusive_group;
    std::vector<std::string> exclusive_groups;
    // The manifest key "requires": PACKAGE/FEATURE references (the key name is a C++ keyword).
    std::vector<std::string> requirements;
    std::string migrate_from_option;  // PACKAGE/FEATURE/OPTION or empty
    bool default_enabled = false;
    bool experimental = false;
    bool camera_controls = false;
    std::vector<ModPlugin> plugins;
};

enum class ModOptionType : int32_t {
    boolean = 0,
    choice = 1,
    integer = 2,
};

struct ModChoice {
    std::string value;
    std::string label;
};

struct ModOption {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string group;
    ModOptionType type = ModOptionType::boolean;
    std::string default_value = "false";  // the manifest key "default"
    int64_t min = 0;
    int64_t max = 1;
    int64_t step = 1;
    std::vector<ModChoice> choices;

    // Is `value` a value this option may hold? On refusal the message begins with the label.
    bool validate_value(const std::string &value, std::string *error) const;
};

struct ModExternalRom {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string format;    // "raw", "n64" or "nes"
    std::string identity;
    std::vector<std::string> normalized_sha1;
    int64_t size = 0;
    bool required = true;
    bool shared = false;
};

struct ModHdPack {
    std::string feature;
    std::string directory;  // package-relative folder holding hires.txt
    std::string patch;      // package-relative IPS patch
    std::string patched_rom_crc32;
    std::string source;     // empty (inside the package) or "mesen"
    std::string resource_id;
    std::string label;
    std::string description;
    std::string artwork_provider;
    bool require_patch = false;
};

struct ModPackage {
    int32_t format_version = 0;
    std::string id;
    std::string version;
    std::string name;
    std::string author;
    std::string description;
    std::string license;
    std::filesystem::path directory;  // ROOT/packages/ID/VERSION, set by the scan
    std::vector<ModTarget> targets;
    std::vector<ModFeature> features;
    std::vector<ModOption> options;
    std::vector<ModExternalRom> external_roms;
    std::vector<ModHdPack> hd_packs;

    // Resolves a package-relative text below `directory`, element by element, refusing
    // links and missing elements. Messages begin with `label`.
    bool resolve_path(const std::string &text, std::filesystem::path &out, std::string *error,
                      const std::string &label) const;
    // resolve_path with the label every HD pack caller uses.
    bool resolve_hd_asset(const std::string &text, std::filesystem::path &out, std::string *error) const;
    // One of the targets names the manager's game id and target CRC-32 exactly.
    bool supports_target(const ModManager &manager) const;
    // The first feature with this id, or null.
    const ModFeature *find_feature(const std::string &feature_id) const;
    // The first option of that feature with that id (both must match), or null.
    const ModOption *find_option(const std::string &feature_id, const std::string &option_id) const;
};

// ---------------------------------------------------------------------------
// The user's choices per package (state.toml).

struct ModFeatureState {
    bool enabled = false;
    // enabled was set by the state file or an operation; while false a query of the
    // enabled state follows the feature's default_enabled (the word is a C++ keyword).
    bool is_explicit = false;
    std::map<std::string, std::string> values;  // option id -> value text
};

struct ModPackageState {
    std::string version;  // the selected version; empty until chosen or recorded
    std::map<std::string, ModFeatureState> features;
    std::map<std::string, std::string> resource_paths;    // resource id -> chosen file
    std::map<std::string, std::string> resource_imports;  // resource id -> Mesen import id
};

// ---------------------------------------------------------------------------
// Evaluation results and the small records of resource checks.

struct ModDiagnostic {
    std::string package;
    std::string feature;
    std::string other_package;
    std::string other_feature;
    std::string key;
    std::string message;
};

struct ModActivation {
    std::string plugin;
    std::string package;
    std::string feature;
    void (*start)() = nullptr;
};

struct ModPlan {
    bool ok = true;
    std::vector<ModDiagnostic> diagnostics;
    std::vector<ModActivation> activations;
};

struct ModResourceStatus {
    bool ok = false;
    std::string text = "Not selected";
};

struct ModRomCheck {
    std::string path;
    int64_t file_size = 0;
    int64_t write_time = 0;
    ModResourceStatus result;
    bool valid = false;
};

// A registered artwork provider: the exact pack revision whose native artwork rules a
// provider supports for one game and ROM. Only these leading fields are read here.
struct ModArtworkProvider {
    const char *id;
    const char *game_id;
    const char *target_crc32;
    const char *hires_sha1;
};

struct ModMesenPack {
    std::filesystem::path directory;
    std::string patch;
    std::string patch_sha1;
    std::vector<std::string> supported_roms;
    std::string import_id;
    const ModArtworkProvider *artwork_provider = nullptr;
};

// Plain hand-off record of the staged HD pack for an HD renderer; all zero when
// nothing is staged.
struct ModHdDescriptor {
    const char *directory = nullptr;
    uint8_t digest[20] = {};
    const ModArtworkProvider *artwork_provider = nullptr;
    const uint8_t *overlay = nullptr;
    const uint8_t *unpatched = nullptr;
    uint32_t overlay_size = 0;
};

// ---------------------------------------------------------------------------
// The process-wide manager that owns every record above.

// A (package id, feature id) pair, ordered by package id first, byte-wise.
using ModReference = std::pair<std::string, std::string>;

// An installed package version the scan could not use: listed with its reason so it
// can be removed, and left out of everything else.
struct ModDamagedPackage {
    std::string folder;   // "packages/ID/VERSION", relative to the mods root
    std::string reason;   // the manifest's message, or what the manifest is instead of a file
};

struct ModManager {
    std::filesystem::path root;
    std::string game_id;
    std::string target_crc32;
    std::map<std::string, std::map<std::string, ModPackage>> installed;  // id -> version -> package
    std::map<std::string, ModPackageState> state;
    // The choices as state.toml holds them: read at open, written by the last local
    // commit. What the launcher changed since then is lost unless a play saves it.
    std::map<std::string, ModPackageState> saved_state;
    // What state.toml itself held when it was read (before the migrations and the
    // features switched off at open), or was last saved as; empty when it was missing.
    std::map<std::string, ModPackageState> file_state;
    // Package versions whose manifest cannot be used, in folder order.
    std::vector<ModDamagedPackage> damaged;
    // What was wrong with state.toml when it was read (its first problem), or empty:
    // the next write keeps the file as it was beside the mended one.
    std::string state_damage;
    // The kept file the choices were read from because state.toml was missing, until
    // they are saved again; empty otherwise.
    std::string state_read_from;
    // What the player is told about state.toml now (damage, where the original is or
    // will be kept, a file read in its place), or empty for a sound file.
    std::string state_notice;
    // Features opening the catalog switched off because they cannot run, with why:
    // key "switched-off", the message naming the feature and its failed checks.
    std::vector<ModDiagnostic> switched_off;
    // Lines for the player about what opening the catalog found and passed over.
    std::vector<std::string> notices;
    ModPlan plan;
    ModPlan committed_plan;
    std::map<std::string, std::string> committed_resources;
    std::string hd_directory;
    std::vector<uint8_t> hd_overlay;
    std::vector<uint8_t> hd_original;
    ModHdDescriptor hd_descriptor;
    std::string hd_key;
    std::map<std::string, ModRomCheck> rom_checks;
    std::map<std::string, ModMesenPack> mesen_packs;
    std::string last_error;
    // The problems of the plan the last session preparation refused (the first named
    // with its feature, and how many more), without the launcher's instruction that
    // opens last_error; empty when that preparation did not fail on its plan.
    std::string refused_problems;
    bool ready = false;
    bool committed = false;
    // A game session runs with the committed plan: set when its plugins start.
    bool session_active = false;
    // The features whose plugins the running session started; they stay as they are
    // until the game restarts.
    std::set<ModReference> committed_features;

    // The one manager of the process, made on first use.
    static ModManager &instance();

    // Opens the catalog: replaces instance() by a fresh manager, scans the packages,
    // reads state.toml, carries old option choices over, switches off features that
    // cannot run and evaluates a first plan.
    static bool initialize(const std::filesystem::path &root, const std::string &game_id,
                           const std::string &target_crc32, std::string *error);
    void migrate_options();
    void disable_unavailable_features();
    // Keys the open catalog to another stock image, keeping the packages and the
    // user's choices: what packages may target is evaluated again.
    bool retarget(const std::string &target_crc32, std::string *error);

    // The version in use: the one the state selects when it is installed, else the
    // greatest installed version text in byte order. Looks the state up, never creates it.
    ModPackage *active_package(const std::string &package_id);
    const ModPackage *active_package(const std::string &package_id) const;
    // The version in use of every installed package id, in id order.
    std::vector<const ModPackage *> active_packages() const;
    // Some feature of some package in use requires another feature.
    bool any_feature_requires() const;

    // Queries of the user's choices. Each records the package's version in use as its
    // selected version and creates the feature's state on first use.
    ModPackageState &package_state(const ModPackage &package);
    bool is_feature_enabled(const ModPackage &package, const ModFeature &feature);
    std::string option_value(const ModPackage &package, const std::string &feature_id, const ModOption &option);
    bool is_resource_selected(const ModPackage &package, const ModExternalRom &rom);

    // Every HD pack and every required or selected external ROM of the feature is in
    // place and verified; each failed check appends one diagnostic when a list is given.
    bool is_feature_available(const ModPackage &package, const ModFeature &feature, bool force,
                              std::vector<ModDiagnostic> *diagnostics);

    // A fresh plan from the installed packages and the state; never fails.
    ModPlan evaluate();
    void reevaluate();

    // Checks the image, evaluates, checks and stages the plan and commits it; local play
    // also saves state.toml. True at once while the catalog is not open.
    bool prepare_session(const std::filesystem::path &image, std::string *error, bool local);

    // The pack imported earlier as ROOT/imports/ID/pack; false without a message for an
    // id that is no SHA-1 text.
    bool load_imported_mesen_pack(const std::string &import_id, ModMesenPack &out, std::string *error) const;
    // Imports a Mesen HD pack download (ZIP, folder, or the hires.txt inside one) once
    // into ROOT/imports/ID, ID being a SHA-1 of its content.
    bool import_mesen_download(const ModHdPack &pack, const std::filesystem::path &download, ModMesenPack &out,
                               std::string *error);
    // A pack that names an artwork provider must be the revision a registered provider expects.
    bool match_artwork_rules(const ModHdPack &pack, ModMesenPack &mesen, std::string *error) const;
};

// ---------------------------------------------------------------------------
// Text checks shared by the whole mod system.

std::string trim_text(std::string_view text);
bool is_mod_id(std::string_view text);
bool is_crc32_text(std::string_view text);
bool is_sha1_text(std::string_view text);
// The parts of a '/'-joined reference when there are exactly `count` and each is an id.
std::vector<std::string> split_mod_reference(std::string_view text, size_t count);
void set_error_text(std::string *error, const std::string &text);
bool is_valid_utf8(std::string_view text);

// ---------------------------------------------------------------------------
// Values of manifest.toml and state.toml.

bool parse_toml_bool(std::string_view text, bool *out);
bool parse_toml_integer(std::string_view text, int64_t *out);
// Clears `out` first; on a bad escape it holds what was decoded before the fault.
bool parse_toml_string(std::string_view text, std::string *out);
bool parse_toml_string_array(std::string_view text, std::vector<std::string> *out);
std::string toml_quote(std::string_view text);

// ---------------------------------------------------------------------------
// Files.

// Reads and checks one manifest into `out`, which the caller passes newly made.
bool read_manifest(const std::filesystem::path &path, ModPackage &out, std::string *error);
// The same on text already in memory.
bool read_manifest_text(std::string_view text, ModPackage &out, std::string *error);

// Fills manager.state from ROOT/state.toml; a missing file is an empty state.
bool read_mod_state(ModManager &manager, std::string *error);
// What ROOT/state.toml holds now, read as read_mod_state reads it, into `state`, with
// what could not be used in `damage`. False only for a file that is there but cannot
// be read (it is then not to be written over).
bool read_mod_state_now(const ModManager &manager, std::map<std::string, ModPackageState> &state,
                        std::string &damage, std::string *error);
// Writes manager.state whole to ROOT/state.toml through a temporary file and a rename.
bool write_mod_state(ModManager &manager, std::string *error);
// The same writer for another map.
bool write_mod_state_map(ModManager &manager, const std::map<std::string, ModPackageState> &state,
                         std::string *error);
// A committed play's save: state.toml is read again just before it is written, and
// only what this program changed is applied to what it holds then, so that the save
// of another program (a second launcher, a running game) since is not undone. What
// opening the catalog changed goes in only where the file still holds what was read.
// Afterwards file_state and saved_state are the manager's state.
bool save_mod_state(ModManager &manager, std::string *error);
// `disk` with the changes from `read` to `opened` (kept only where `disk` still holds
// what `read` held) and from `opened` to `now` (this program's own) applied.
std::map<std::string, ModPackageState> merge_mod_state(const std::map<std::string, ModPackageState> &disk,
                                                       const std::map<std::string, ModPackageState> &read,
                                                       const std::map<std::string, ModPackageState> &opened,
                                                       const std::map<std::string, ModPackageState> &now);

// Tests follow the state write step by step ("created", "written", "kept",
// "published"); nothing else sets an observer.
using ModStateWriteObserver = void (*)(const char *step);
void set_mod_state_write_observer(ModStateWriteObserver observer);

// The packages `state` keeps choices for that have no installed version, in id order;
// one whose folder is there but cannot be used (a load error) is not among them.
std::vector<std::string> saved_packages_not_installed(const ModManager &manager);

// Some choice a committed play would save (the version in use, a feature on or off, an
// option's value, a chosen file) differs from saved_state, for the packages installed now.
bool mod_state_unsaved(const ModManager &manager);

// Rebuilds manager.installed from ROOT/packages/ID/VERSION/manifest.toml.
bool scan_packages(ModManager &manager, std::string *error);
// Every feature of every package in use: packages in id order, features in manifest order.
std::vector<std::pair<const ModPackage *, const ModFeature *>> list_active_features(const ModManager &manager);
// Reads a whole file of at most 256 MiB as raw bytes.
bool read_bounded_file(const std::filesystem::path &path, std::vector<uint8_t> &out, std::string *error);

// ---------------------------------------------------------------------------
// Paths and the HD pack overlay.

// Lexical rule for package-relative texts: not empty, no ':' or '\', not starting
// with '/', no "." or ".." element, valid UTF-8.
bool is_package_relative_path(std::string_view text);
// True when the path is a symbolic link or cannot be examined; `error` says why.
bool is_link_or_reparse_point(const std::filesystem::path &path, std::error_code &error);
// A plain relative path of harmless Windows names (for files copied out of packs).
bool is_safe_asset_path(std::string_view text);
// Applies a strict IPS patch in place; never writes below `lowest_writable` or past the image.
bool apply_hd_ips_patch(const std::vector<uint8_t> &patch, std::vector<uint8_t> &image,
                        uint64_t lowest_writable, std::string *error);

// ---------------------------------------------------------------------------
// ZIP archives (.zevovu packages, Mesen downloads) and the package installer.

// One entry of the central directory.
struct ZipEntry {
    std::string name;  // as stored, '\' turned into '/'; a folder keeps its trailing '/'
    uint16_t method = 0;  // 0 stored, 8 deflate
    uint32_t crc32 = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    uint32_t local_header_offset = 0;
    bool is_directory = false;
};

// Appends every entry of the central directory, refusing the archive as a whole when any
// entry breaks a rule (unsafe or duplicate names, links, encryption, too much data).
bool zip_list_entries(const std::vector<uint8_t> &archive, std::vector<ZipEntry> &entries, std::string *error);
// Writes the listed entries below `destination`, checking sizes and CRC-32s.
bool zip_extract_entries(const std::vector<uint8_t> &archive, const std::vector<ZipEntry> &entries,
                         const std::filesystem::path &destination, std::string *error);
// The name rule of ZIP entries, on a name whose folder '/' has been removed.
bool is_safe_zip_name(std::string_view name);

// Clears away what killed installations left in the mods root (.staging-N, and
// .replaced-N, which goes back to its place when that is empty) and what killed Mesen
// imports left in imports/ (.importing-N): only this user's folders that no running
// installation or import holds, removed without following a link. What it put back or
// had to leave goes into manager.notices.
void remove_install_leftovers(ModManager &manager);
// Installs a .zevovu archive as ROOT/packages/ID/VERSION. With `replace` an installed copy
// of the same id and version is swapped for the new one once it is published.
bool install_mod_package(const std::filesystem::path &root, const std::filesystem::path &archive,
                         std::string *id_out, std::string *version_out, std::string *error, bool replace);

// ---------------------------------------------------------------------------
// Catalog queries, requirements, plans and the checks before play.

// PACKAGE:FEATURE:RESOURCE, the key of committed resources and imported Mesen packs.
std::string mod_resource_key(const std::string &package_id, const std::string &feature_id,
                             const std::string &resource_id);

// The CRC-32 text ("%08x") of an iNES, NES 2.0 or FDS image after its 16-byte header.
bool stock_rom_identity(const std::filesystem::path &image, std::string &identity, std::string *error);

// Depth-first resolution of `reference` and everything it requires; a failure appends one
// "dependency" diagnostic naming `root`.
bool resolve_requirement(ModManager &manager, const ModReference &reference, const ModReference &root,
                         std::set<ModReference> &visiting, std::set<ModReference> &resolved,
                         std::vector<ModReference> &order, std::vector<ModDiagnostic> &diagnostics);
// Resolves every enabled feature; on success switches on what they require.
bool resolve_enabled_features(ModManager &manager, std::vector<ModReference> &order,
                              std::vector<ModDiagnostic> &diagnostics);
// Sorts the plan's activations stably so that requirements start first.
void order_activations(ModManager &manager, ModPlan &plan);

// Re-checks every feature that starts a plugin and verifies its external ROMs afresh;
// on success records the chosen files in committed_resources.
bool check_commit(ModManager &manager, const ModPlan &plan, std::string *error);

// The status of the file selected for an external ROM, remembered in rom_checks.
ModResourceStatus verify_external_rom(ModManager &manager, const ModPackage &package, const ModExternalRom &rom,
                                      bool force);
// The status of the Mesen download selected for an HD pack of source "mesen".
ModResourceStatus hd_source_status(ModManager &manager, const ModPackage &package, const ModHdPack &pack,
                                   bool force);
// Stages the HD pack of the plan's "vurudove.hd-pack" activation for the image at `rom`.
bool stage_hd_pack(ModManager &manager, const ModPlan &plan, const std::filesystem::path &rom, std::string *error);

// ---------------------------------------------------------------------------
// Process-wide registries, made on first use and kept for the whole process.

using ModPluginStart = void (*)();
// Trusted plugin id -> start function (quarn_mods_register_plugin).
std::map<std::string, ModPluginStart> &trusted_plugin_registry();
// Functions run before the plugins start, in registration order (quarn_mods_add_reset_listener).
std::vector<ModPluginStart> &reset_listener_list();
// Artwork provider id -> provider; nothing in this system adds one.
std::map<std::string, const ModArtworkProvider *> &artwork_provider_registry();

// ---------------------------------------------------------------------------
// Mesen HD pack downloads.

// Lists the regular files below `folder` in path order, refusing links, special files,
// unsafe names and packs beyond the entry, depth and size limits.
bool inspect_mesen_pack(const std::filesystem::path &folder, std::vector<std::filesystem::path> &files,
                        std::string *error);
// Reads PACK/hires.txt into `out`: the supported ROMs and the one IPS patch it may declare.
// A status failure of the patch other than "not found" is thrown as a filesystem_error.
bool read_mesen_hires(const std::filesystem::path &pack, ModMesenPack &out, std::string *error);

// Running totals of every archive one import unpacks.
struct MesenImportTotals {
    uint64_t bytes = 0;
    uint64_t entries = 0;
};
// Finds the packs and creator notices in `folder`, unpacking nested ZIP files into
// `staging` while none is found.
bool walk_mesen_download(const std::filesystem::path &folder, const std::filesystem::path &staging,
                         MesenImportTotals &totals, int level, std::vector<std::filesystem::path> &packs,
                         std::vector<std::filesystem::path> &notices, std::string *error);
// Unpacks one ZIP held in memory under the import's running limits.
bool extract_mesen_zip(const std::vector<uint8_t> &archive, const std::filesystem::path &destination,
                       MesenImportTotals &totals, std::string *error);
