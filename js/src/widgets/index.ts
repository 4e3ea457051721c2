// index.ts: every model and view of the module "frameloom", the exports the widget
// manager looks names up in.
export * from './button';
export * from './clipboard_control';
export * from './vector_icon_control';
export * from './clickable';
export * from './attention_marker';
export * from './attention_frame';
export * from './kernel_wakeup';
export * from './tabs';
export * from './glimpse';
export * from './suggest_input';
export * from './grid';
export * from './selectize';
export * from './folder_list';
export * from './text';
export * from './step_picker';
export * from './shell';
export * from './tab_strip';
export * from './tab_set';
export * from './names';
