#pragma once

#include "app/AppSection.h"

// Selects a section of the main window, shows it and brings the application to the front.
class MainWindowPresenter {
public:
    virtual ~MainWindowPresenter() = default;
    virtual void present(AppSection section) = 0;
};
