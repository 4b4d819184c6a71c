// The record that binds one panel control to one setting of an instance record. It lives in the
// record that holds the setting, so the instance records declare it without the panel code.
#pragma once

typedef void (*StdAfterChange)(void *userData);

// One bound control: where its value goes and whom to tell.
struct StdControlBinding {
    void *target;               // int32, float or char buffer; may be null
    int length;                 // 1, or the buffer's length in bytes
    void *userData;             // handed to afterChange
    StdAfterChange afterChange; // may be null
};
