export * from './address';
export * from './delta';
export * from './html';
export * from './markdown';
export * from './clipboard';
export * from './words';
export * from './markdown-read';
