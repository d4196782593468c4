/* A stand-in for the Steam client library, loaded through the real dynamic loader by the steam tests: it
   exports the flat functions the Steam Input manager resolves, plays the client from state a test sets
   through the fake_steam_* functions, and logs every call in order. Its types are declared here on their
   own, apart from the program's, so a layout mistake on either side shows up as wrong values. */
#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#pragma pack(push, 1)
/* Plays a scripted client: the fake_steam_* functions write one static record, fake, and the
   exported SteamAPI_* functions answer from it and add a line to a growing text log. A test
   resets, scripts the state, and lets its subject call InitFlat and then SteamInput_v006, whose
   pointer must come back as self in the ISteamInput calls. Names become numeric handles, and
   handles are turned back into names when read, so a mixed-up handle shows in both answer and log.
   Nothing locks, so calls must not overlap between threads. Byte packing makes the two action
   results 2 and 13 bytes long. */
typedef struct {
    bool bState;
    bool bActive;
} InputDigitalActionData_t;
typedef struct {
    int32_t eMode;
    float x;
    float y;
    bool bActive;
} InputAnalogActionData_t;
#pragma pack(pop)

/* Declared after the packing is popped, so natural alignment applies: with 8-byte pointers the
   members fill 20 bytes and the struct takes 24. */
typedef struct {
    int32_t m_hSteamUser;
    int m_iCallback;
    uint8_t* m_pubParam;
    int m_cubParam;
} CallbackMsg_t;

typedef char SteamErrMsg[1024];

/* Handles are nonzero because 0 is the answer for an unknown name. The 13 digital actions take
   0xD01 to 0xD0D, clear of the stick's handle, so one kind passed for the other reads as unknown.
   MAX_CONTROLLERS is also the number of entries a caller's output array must have. */
enum { MAX_CONTROLLERS = 16, PIPE = 7, ACTION_SET = 0x5E7, NAVIGATE_STICK = 0xA11, DIGITAL_BASE = 0xD00 };

/* Alphabetical, unlike the program's order, so a handle filed under the wrong action shows. */
static const char* const DIGITAL_NAMES[] = {
    "down",         "edit",  "export_audio", "left",  "new_project", "opt", "play",
    "preview_note", "right", "save_project", "shift", "step_slice",  "up"};
enum { NUM_DIGITAL = sizeof(DIGITAL_NAMES) / sizeof(DIGITAL_NAMES[0]) };

/* Zeroed at load, which leaves input_available false until fake_steam_reset or its own setter
   runs. */
static struct {
    int init_result;
    bool input_available;
    bool started;
    uint64_t controllers[MAX_CONTROLLERS];
    int input_types[MAX_CONTROLLERS];
    int controller_count;
    /* Indexed in DIGITAL_NAMES order and, like the stick, shared by all connected controllers. */
    bool pressed[NUM_DIGITAL];
    float stick_x, stick_y;
    int pending_callbacks;
    bool callback_out;
} fake;
static int input_object; /* the address handed out as the ISteamInput pointer */
static char* log_text;
static size_t log_length, log_capacity;

static void log_call(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (length < 0) {
        return;
    }
    /* vsnprintf returns the length it wanted, not what it wrote. A 600-character call is cut to
       510, which leaves room for the newline and makes 511 bytes. */
    if ((size_t)length > sizeof line - 2) {
        length = (int)(sizeof line - 2);
    }
    line[length++] = '\n';
    /* The extra 1 is for the terminator, which log_length does not count. Doubling keeps
       reallocations rare: a first line of 20 bytes asks for (0 + 20 + 1) * 2 = 42. */
    if (log_length + (size_t)length + 1 > log_capacity) {
        log_capacity = (log_length + (size_t)length + 1) * 2;
        log_text = realloc(log_text, log_capacity);
        if (log_text == NULL) {
            abort();
        }
    }
    memcpy(log_text + log_length, line, (size_t)length);
    log_length += (size_t)length;
    log_text[log_length] = '\0';
}

/* A wrong pointer is logged and the call goes on, so BAD SELF stands just before the line of the
   call that received it. */
static void check_self(const void* self) {
    if (self != &input_object) {
        log_call("BAD SELF");
    }
}

static int digital_index(const char* name) {
    for (int i = 0; i < NUM_DIGITAL; ++i) {
        if (strcmp(DIGITAL_NAMES[i], name) == 0) {
            return i;
        }
    }
    return -1;
}

/* Reverses GetDigitalActionHandle: 0xD07 gives index 6, "play". Handle 0 and DIGITAL_BASE itself
   lie outside the range. */
static const char* digital_name(uint64_t handle) {
    return handle > DIGITAL_BASE && handle <= DIGITAL_BASE + NUM_DIGITAL ? DIGITAL_NAMES[handle - DIGITAL_BASE - 1]
                                                                         : "?";
}

static int controller_index(uint64_t controller) {
    for (int i = 0; i < fake.controller_count; ++i) {
        if (fake.controllers[i] == controller) {
            return i;
        }
    }
    return -1;
}

static const char* variable_or_unset(const char* name) {
    const char* value = getenv(name);
    return value != NULL ? value : "(unset)";
}

/* ---- The client's flat functions ---- */

int SteamAPI_InitFlat(SteamErrMsg* out_error) {
    /* Logged before the refusal test, so a refused start also records the environment as it stood
       at the call. */
    log_call("InitFlat SteamAppId=%s SteamGameId=%s", variable_or_unset("SteamAppId"),
             variable_or_unset("SteamGameId"));
    if (fake.init_result != 0) {
        /* The parameter points to the whole array, so sizeof *out_error is 1024 and not the size
           of a pointer. */
        snprintf(*out_error, sizeof *out_error, "fake client refused to start (%d)", fake.init_result);
        return fake.init_result;
    }
    fake.started = true;
    return 0;
}

void SteamAPI_ManualDispatch_Init(void) { log_call("ManualDispatch_Init"); }

int32_t SteamAPI_GetHSteamPipe(void) {
    log_call("GetHSteamPipe");
    return PIPE;
}

void SteamAPI_ManualDispatch_RunFrame(int32_t pipe) { log_call("ManualDispatch_RunFrame %d", pipe); }

bool SteamAPI_ManualDispatch_GetNextCallback(int32_t pipe, CallbackMsg_t* out) {
    /* Only one callback may be out at a time. With 2 queued, the first call succeeds and leaves 1,
       the next fails until FreeLastCallback, and the one after that leaves 0. The count drops on
       hand-out, so it can be 0 while a callback is still held. */
    const bool available = fake.pending_callbacks > 0 && !fake.callback_out;
    log_call("GetNextCallback %d -> %d", pipe, available);
    if (!available) {
        return false;
    }
    --fake.pending_callbacks;
    fake.callback_out = true;
    memset(out, 0, sizeof *out);
    out->m_iCallback = 2801; /* any id: the program handles none */
    return true;
}

void SteamAPI_ManualDispatch_FreeLastCallback(int32_t pipe) {
    log_call("FreeLastCallback %d", pipe);
    fake.callback_out = false;
}

void SteamAPI_Shutdown(void) {
    log_call("Shutdown");
    fake.started = false;
}

void* SteamAPI_SteamInput_v006(void) {
    log_call("SteamInput_v006");
    return fake.started && fake.input_available ? &input_object : NULL;
}

bool SteamAPI_ISteamInput_Init(void* self, bool explicitly_call_run_frame) {
    check_self(self);
    log_call("Init %d", explicitly_call_run_frame);
    return true;
}

bool SteamAPI_ISteamInput_Shutdown(void* self) {
    check_self(self);
    log_call("ISteamInput_Shutdown");
    return true;
}

bool SteamAPI_ISteamInput_SetInputActionManifestFilePath(void* self, const char* absolute_path) {
    check_self(self);
    log_call("SetInputActionManifestFilePath %s", absolute_path);
    return true;
}

void SteamAPI_ISteamInput_RunFrame(void* self, bool reserved) {
    check_self(self);
    log_call("RunFrame %d", reserved);
}

int SteamAPI_ISteamInput_GetConnectedControllers(void* self, uint64_t* out) {
    check_self(self);
    log_call("GetConnectedControllers -> %d", fake.controller_count);
    /* Clears all 16 entries whatever the count, so the caller's array must be full size; those
       past the count read 0. */
    memset(out, 0, MAX_CONTROLLERS * sizeof *out);
    memcpy(out, fake.controllers, (size_t)fake.controller_count * sizeof *out);
    return fake.controller_count;
}

uint64_t SteamAPI_ISteamInput_GetActionSetHandle(void* self, const char* name) {
    check_self(self);
    log_call("GetActionSetHandle %s", name);
    return strcmp(name, "TrackerCore") == 0 ? ACTION_SET : 0;
}

void SteamAPI_ISteamInput_ActivateActionSet(void* self, uint64_t controller, uint64_t action_set) {
    check_self(self);
    log_call("ActivateActionSet %llx %llx", (unsigned long long)controller, (unsigned long long)action_set);
}

uint64_t SteamAPI_ISteamInput_GetDigitalActionHandle(void* self, const char* name) {
    check_self(self);
    log_call("GetDigitalActionHandle %s", name);
    const int index = digital_index(name);
    return index < 0 ? 0 : DIGITAL_BASE + 1 + (uint64_t)index;
}

InputDigitalActionData_t SteamAPI_ISteamInput_GetDigitalActionData(void* self, uint64_t controller, uint64_t action) {
    check_self(self);
    const char* name = digital_name(action);
    log_call("GetDigitalActionData %llx %s", (unsigned long long)controller, name);
    InputDigitalActionData_t data = {false, false};
    /* The "?" test guards the lookup below, where digital_index would return -1 for it. */
    if (controller_index(controller) >= 0 && strcmp(name, "?") != 0) {
        data.bState = fake.pressed[digital_index(name)];
        data.bActive = true;
    }
    return data;
}

uint64_t SteamAPI_ISteamInput_GetAnalogActionHandle(void* self, const char* name) {
    check_self(self);
    log_call("GetAnalogActionHandle %s", name);
    return strcmp(name, "navigate_stick") == 0 ? NAVIGATE_STICK : 0;
}

InputAnalogActionData_t SteamAPI_ISteamInput_GetAnalogActionData(void* self, uint64_t controller, uint64_t action) {
    check_self(self);
    log_call("GetAnalogActionData %llx %s", (unsigned long long)controller,
             action == NAVIGATE_STICK ? "navigate_stick" : "?");
    InputAnalogActionData_t data = {0, 0.0f, 0.0f, false};
    if (controller_index(controller) >= 0 && action == NAVIGATE_STICK) {
        data.eMode = 10; /* a joystick source */
        data.x = fake.stick_x;
        data.y = fake.stick_y;
        data.bActive = true;
    }
    return data;
}

#ifndef FAKE_STEAM_API_INCOMPLETE
/* Defining FAKE_STEAM_API_INCOMPLETE gives a library in which looking up this symbol fails. A
   controller that is not connected gets 0. */
int SteamAPI_ISteamInput_GetInputTypeForHandle(void* self, uint64_t controller) {
    check_self(self);
    log_call("GetInputTypeForHandle %llx", (unsigned long long)controller);
    const int index = controller_index(controller);
    return index < 0 ? 0 : fake.input_types[index];
}
#endif

/* The log lives as long as the library: each test's manager unloads it when the link ends. */
__attribute__((destructor)) static void free_log(void) {
    free(log_text);
    log_text = NULL;
    log_length = 0;
    log_capacity = 0;
}

/* ---- Scripting, for the tests ---- */

void fake_steam_reset(void) {
    memset(&fake, 0, sizeof fake);
    /* Must follow the memset, whose zeros would make input unavailable; for init_result, zero
       means the start is accepted. */
    fake.input_available = true;
    log_length = 0;
    if (log_text != NULL) {
        log_text[0] = '\0';
    }
}

void fake_steam_clear_log(void) {
    log_length = 0;
    if (log_text != NULL) {
        log_text[0] = '\0';
    }
}

/* The pointer holds until the next logged call, which may move the buffer, or until the library is
   unloaded, so callers copy the text. */
const char* fake_steam_log(void) { return log_text != NULL ? log_text : ""; }

void fake_steam_set_init_result(int result) { fake.init_result = result; }

void fake_steam_set_input_available(bool available) { fake.input_available = available; }

void fake_steam_set_controllers(const uint64_t* handles, const int* input_types, int count) {
    if (count < 0 || count > MAX_CONTROLLERS) {
        abort();
    }
    /* Entries past count keep old values, but the readers stop at controller_count. With a count
       of 0 the two pointers are not read and may be null. */
    fake.controller_count = count;
    for (int i = 0; i < count; ++i) {
        fake.controllers[i] = handles[i];
        fake.input_types[i] = input_types[i];
    }
}

/* Exactly the actions named (separated by spaces) are pressed; every other one is released. */
void fake_steam_set_pressed(const char* names) {
    memset(fake.pressed, 0, sizeof fake.pressed);
    char word[32];
    int length = 0;
    for (const char* c = names;; ++c) {
        /* The terminator ends a word just as a space does, so the last name is not lost: "edit
           opt" sets index 1 at the space and index 5 at the end. Repeated spaces find length 0 and
           do nothing, and an empty string leaves everything released. */
        if (*c == ' ' || *c == '\0') {
            if (length > 0) {
                word[length] = '\0';
                const int index = digital_index(word);
                if (index < 0) {
                    fprintf(stderr, "fake steam: no action named '%s'\n", word);
                    abort();
                }
                fake.pressed[index] = true;
                length = 0;
            }
            if (*c == '\0') {
                break;
            }
        } else if (length < (int)sizeof word - 1) {
            /* Characters past 31 are dropped. The longest known name has 12, so an overlong word
               still matches nothing and aborts. */
            word[length++] = *c;
        }
    }
}

void fake_steam_set_stick(float x, float y) {
    fake.stick_x = x;
    fake.stick_y = y;
}

/* Adds to what is waiting: 2 and then 3 leave 5. */
void fake_steam_queue_callbacks(int count) { fake.pending_callbacks += count; }

int fake_steam_pending_callbacks(void) { return fake.pending_callbacks; }
