// The export macros of the project's shared libraries, one per library, all made the same way:
// while a library is built (its <NAME>_BUILDING_LIBRARY is defined, PRIVATE to that library)
// its macro exports; a program or library that links a static copy (<NAME>_STATIC_LIBRARY)
// gets nothing; everyone else imports.
//
//   HALVORN_API       the strategy module Halvorn            (strategy/halvorn.h)
//   ADD_STRATEGY_API  the installer module Add_strategy_Halvorn (installer/add_strategy.h)
//   HOST_API          the host libraries Rotamor, Live_Graph, Percentages (host/*.h)
//   ROTAMOR_SIM_API   the stand-in host's own functions in Rotamor (host/sim/sim_host.h)
//
// The libraries are built with hidden visibility: only what carries its macro leaves them.
#pragma once

#if defined(_WIN32)
#define HALVORN_DLL_EXPORT __declspec(dllexport)
#define HALVORN_DLL_IMPORT __declspec(dllimport)
#define HALVORN_DLL_STATIC
#else
#define HALVORN_DLL_EXPORT __attribute__((visibility("default")))
#define HALVORN_DLL_IMPORT __attribute__((visibility("default")))
#define HALVORN_DLL_STATIC __attribute__((visibility("default")))
#endif

#if defined(HALVORN_BUILDING_LIBRARY)
#define HALVORN_API HALVORN_DLL_EXPORT
#elif defined(HALVORN_STATIC_LIBRARY)
#define HALVORN_API HALVORN_DLL_STATIC
#else
#define HALVORN_API HALVORN_DLL_IMPORT
#endif

#if defined(ADD_STRATEGY_BUILDING_LIBRARY)
#define ADD_STRATEGY_API HALVORN_DLL_EXPORT
#elif defined(ADD_STRATEGY_STATIC_LIBRARY)
#define ADD_STRATEGY_API HALVORN_DLL_STATIC
#else
#define ADD_STRATEGY_API HALVORN_DLL_IMPORT
#endif

#if defined(HOST_BUILDING_LIBRARY)
#define HOST_API HALVORN_DLL_EXPORT
#else
#define HOST_API HALVORN_DLL_IMPORT
#endif

#if defined(ROTAMOR_SIM_BUILDING_LIBRARY)
#define ROTAMOR_SIM_API HALVORN_DLL_EXPORT
#else
#define ROTAMOR_SIM_API HALVORN_DLL_IMPORT
#endif
