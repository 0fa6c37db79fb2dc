/*
 * Exposes one fixed table of pointers to the record class caches, so that a caller can walk them
 * all without naming each one.
 */
#include "bridge/records.h"

std::span<ClassCache* const> AllRecordCaches() {
    // Static storage keeps the returned span valid after the call; a new record cache must be
    // added here by hand.
    static ClassCache* const kCaches[] = {
        &g_serial_cache,     &g_box_entry_cache,    &g_box_data_cache,  &g_box_config_cache,
        &g_ext_mem_cache,    &g_box_list_cache,     &g_version_cache,   &g_status_cache,
        &g_port_cache,       &g_port_name_cache,    &g_program_cache,   &g_system_cache,
        &g_open_entry_cache, &g_access_cache,       &g_area_cache,      &g_select_cache,
        &g_pint_cache,       &g_ip_addr_cache,      &g_server_cache,    &g_cluster_map_cache,
        &g_cluster_cache,    &g_cluster_list_cache, &g_user_list_cache,
    };
    return kCaches;
}
