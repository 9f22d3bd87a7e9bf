// Resource ids that the resource script and the code both name. Plain
// #defines: the resource compiler reads this file too.
#pragma once

#define VX_SPLASH_BITMAP 8000        /* RT_BITMAP: the splash picture */
#define VX_ERROR_DIALOG 101          /* RT_DIALOG: the fatal report */
#define VX_ERROR_DIALOG_ICON 1000    /* its error icon */
#define VX_ERROR_DIALOG_MESSAGE 1001 /* its message */
#define VX_ERROR_DIALOG_DETAILS 1002 /* its captured output */
/* RT_RCDATA: present in the stubs that can unpack an embedded runtime */
#define VX_RUNTIME_DECODER 16003
