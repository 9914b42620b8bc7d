// Compiled with the include paths every host gets from the reference host
// library and the day-count core: the contract between host and module is in
// reach, a module's own side is not. A host that could include the bound-host
// header could read or replace a module's binding; this file stops the build
// when a change of the targets lets one.

#if !__has_include("frame/host_record.h") || !__has_include("frame/argument_block.h")
#error "a host must see the records it shares with a module"
#endif
#if !__has_include("frame/header_records.h") || !__has_include("frame/service_list.h")
#error "a host must see the header records and the list of services"
#endif
#if !__has_include("frame/host_services.h") || !__has_include("frame/host_calls.h")
#error "a host must see the calls made through a given host record"
#endif

#if __has_include("frame/bound_host.h") || __has_include("frame/bound_calls.h")
#error "a host must not reach a module's bound host record or the calls through it"
#endif
#if __has_include("frame/module_definition.h") || __has_include("frame/export.h")
#error "a host must not see what only a module defines or exports"
#endif
#if __has_include("frame/platform_hooks.h")
#error "a host must not see a module's load-time entry"
#endif
