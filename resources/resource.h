// Resource numbers shared by the resource script and the program.
#ifndef PELLMOR_RESOURCES_RESOURCE_H
#define PELLMOR_RESOURCES_RESOURCE_H

// Dialog templates and the menu.
#define IDD_MAIN 101
#define IDR_MAIN_MENU 105
#define IDD_ABOUT 106

// Icons: the window's small icon, then the three images of the tree and the list.
#define IDI_PELLMOR 101
#define IDI_FOLDER 102
#define IDI_FOLDER_OPEN 103
#define IDI_FILE 104

// Controls of the main window.
#define IDC_FOLDER_TREE 1000
#define IDC_FILE_LIST 1001

// Menu commands.
#define IDM_OPEN 40001
#define IDM_CLOSE 40002
#define IDM_EXTRACT 40003
#define IDM_ABOUT 40004
#define IDM_CLEANUP 40005
#define IDM_DELETE 40006
#define IDM_INSERT 40007
// "Edit" and "View" sit on the menu bar with no submenu and do nothing.
#define IDM_NOTHING 65535

#endif
