// Our own declarations of the Steam client library's flat C interface: the value types, their byte
// layouts and the function types the loader resolves by name at run time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillmoth::steam::flat {

using SteamPipe = std::int32_t;  // HSteamPipe
using SteamUser = std::int32_t;  // HSteamUser
// Controller, action set and action handles (InputHandle_t and its kin); 0 is the invalid handle.
using InputHandle = std::uint64_t;
// ESteamInputType and ESteamAPIInitResult are 32-bit enumerations; read as plain integers so that a value
// the client adds later is still a value, not undefined behaviour.
using SteamInputType = std::int32_t;
using InitResult = std::int32_t;
inline constexpr InitResult INIT_RESULT_OK = 0;

inline constexpr std::size_t STEAM_INPUT_MAX_COUNT = 16;  // entries GetConnectedControllers may fill
inline constexpr std::size_t ERROR_MESSAGE_SIZE = 1024;
using ErrorMessage = char[ERROR_MESSAGE_SIZE];  // SteamErrMsg

// The two action-data records travel by value and are declared by the client with 1-byte packing. With
// these members every offset is natural anyway, so the packing shows only in the size (13 bytes, not 16),
// which the asserts below pin. Members are only ever read from a whole copy, never through a pointer or
// reference, so no access can be misaligned.
#pragma pack(push, 1)
struct DigitalActionData {  // InputDigitalActionData_t
    bool state;
    bool active;
};
struct AnalogActionData {  // InputAnalogActionData_t
    std::int32_t mode;     // EInputSourceMode
    float x;
    float y;
    bool active;
};
#pragma pack(pop)
static_assert(sizeof(DigitalActionData) == 2);
static_assert(sizeof(AnalogActionData) == 13);

struct CallbackMessage {  // CallbackMsg_t, natural alignment
    SteamUser user;
    int callback_id;
    std::uint8_t* param;
    int param_size;
};

// Every function is a plain C symbol with the C calling convention. `self` is the opaque ISteamInput
// pointer that SteamAPI_SteamInput_v006 returns.
using InitFlatFn = InitResult (*)(ErrorMessage* out_error);
using VoidFn = void (*)();
using GetSteamPipeFn = SteamPipe (*)();
using RunFrameOnPipeFn = void (*)(SteamPipe pipe);
using GetNextCallbackFn = bool (*)(SteamPipe pipe, CallbackMessage* out);
using SteamInputAccessorFn = void* (*)();
using InputInitFn = bool (*)(void* self, bool explicitly_call_run_frame);
using InputShutdownFn = bool (*)(void* self);
using SetManifestPathFn = bool (*)(void* self, const char* absolute_path);
using InputRunFrameFn = void (*)(void* self, bool reserved);
using GetConnectedControllersFn = int (*)(void* self, InputHandle* out);
using GetHandleByNameFn = InputHandle (*)(void* self, const char* name);
using ActivateActionSetFn = void (*)(void* self, InputHandle controller, InputHandle action_set);
using GetDigitalActionDataFn = DigitalActionData (*)(void* self, InputHandle controller, InputHandle action);
using GetAnalogActionDataFn = AnalogActionData (*)(void* self, InputHandle controller, InputHandle action);
using GetInputTypeFn = SteamInputType (*)(void* self, InputHandle controller);

}  // namespace quillmoth::steam::flat
