// Identifiers of dialog template 1000 and its controls, shared by the
// resource script and the dialog procedure.
#pragma once

#define IDD_SORV_CONFIG 1000

#define IDC_LEVEL_F1 1001       // trackbar, 0..100
#define IDC_FREQUENCY_GROUP 1002
#define IDC_SWITCHES_GROUP 1003
#define IDC_SHOW_PREVIEW 1004
#define IDC_OK 1005
#define IDC_CANCEL 1006
#define IDC_SHOW_NOISE 1007
#define IDC_DISABLE 1008
#define IDC_LEVEL_F1_LABEL 1009
#define IDC_MULTITHREADING 1010
#define IDC_THREAD_COUNT 1011
#define IDC_THREADS_GROUP 1012
#define IDC_THREADS_LABEL 1013
#define IDC_LEVEL_F2 1014       // trackbar, 0..100
#define IDC_SHARP_GROUP 1015
#define IDC_SHARP 1016          // trackbar, 0..6
#define IDC_INTERLACE 1017
#define IDC_SHARP_LABEL 1018
#define IDC_LEVEL_F2_LABEL 1019
