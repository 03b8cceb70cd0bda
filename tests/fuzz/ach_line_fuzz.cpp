// libFuzzer entry for the achievements link's incoming lines (built with
// -DVORTHUNE_FUZZ=ON under clang). The bytes go in as one raw line, and as the
// text of a rich-presence script, a leaderboard, a value and a trigger of a
// "list", so the rules library sees arbitrary definitions behind the link's checks.
#include "runtime/achievements_internal.h"

#include <cjson/cJSON.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    ql_ach_handle_line(text.data(), text.size());

    const std::string definition = text.c_str();  // JSON strings end at the first NUL here
    cJSON *list = cJSON_CreateObject();
    cJSON *achievements = cJSON_AddArrayToObject(list, "achievements");
    cJSON *boards = cJSON_AddArrayToObject(list, "leaderboards");
    cJSON *rule = cJSON_CreateObject();
    cJSON_AddNumberToObject(rule, "id", 1);
    cJSON_AddStringToObject(rule, "trigger", definition.c_str());
    cJSON_AddItemToArray(achievements, rule);
    cJSON *mem = cJSON_CreateObject();
    cJSON_AddNumberToObject(mem, "id", 2);
    cJSON_AddStringToObject(mem, "mem", definition.c_str());
    cJSON_AddItemToArray(boards, mem);
    cJSON *parts = cJSON_CreateObject();
    cJSON_AddNumberToObject(parts, "id", 3);
    for (const char *key : {"start", "cancel", "submit"})
        cJSON_AddStringToObject(parts, key, "0=1");
    cJSON_AddStringToObject(parts, "value", definition.c_str());
    cJSON_AddItemToArray(boards, parts);
    cJSON_AddStringToObject(list, "rich_presence", definition.c_str());
    ql_ach_handle_list(list);
    cJSON_Delete(list);
    ql_ach_rules_free();
    return 0;
}
